/*
 * Wraps libsodium's Argon2id password-string functions. hash produces a self-describing string
 * with the configured costs, verify reads the salt and costs back from that string, and
 * waste_equal_time runs a full hash and discards the result.
 */
#include "auth/password.hpp"

#include <sodium.h>

#include <stdexcept>

#include "common/encoding.hpp"

namespace solva::auth {

PasswordCost PasswordCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}
PasswordCost PasswordCost::minimal() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::string PasswordHasher::hash(std::string_view password) const {
  random_bytes(0);  // makes sure libsodium is initialised
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost_.ops, cost_.memory_bytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool PasswordHasher::verify(std::string_view password, const std::string& stored_hash) const {
  random_bytes(0);
  // The costs stored in the hash are used, not cost_, so hashes made under another cost still
  // verify.
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::waste_equal_time(std::string_view password) const { (void)hash(password); }

}  // namespace solva::auth
