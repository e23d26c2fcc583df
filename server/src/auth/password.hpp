#pragma once
// Password hashing with Argon2id (libsodium's crypto_pwhash_str, which stores its own salt and costs).

#include <string>
#include <string_view>

namespace solva::auth {

struct PasswordCost {
  unsigned long long ops;
  std::size_t memory_bytes;
  /** libsodium's interactive preset: the one for sign-in on a server. */
  static PasswordCost interactive();
  /** The cheapest allowed: for tests only, where thousands of accounts are made. */
  static PasswordCost minimal();
};

class PasswordHasher {
 public:
  explicit PasswordHasher(PasswordCost cost = PasswordCost::interactive()) : cost_(cost) {}
  std::string hash(std::string_view password) const;
  bool verify(std::string_view password, const std::string& stored_hash) const;
  /** Spends the same work as a verify, for sign-ins to unknown accounts (no timing hint that they are unknown). */
  void waste_equal_time(std::string_view password) const;

 private:
  PasswordCost cost_;
};

}  // namespace solva::auth
