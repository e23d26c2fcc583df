/*
 * Issues and checks HS256 JSON Web Tokens, with one secret per signer. sign joins a fixed
 * base64url header, the base64url claims and an HMAC-SHA256 over those two parts. verify
 * recomputes that HMAC over the same first two parts and compares it before decoding anything,
 * then checks the header and the time claims.
 */
#include "auth/jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "common/encoding.hpp"

namespace solva::auth {

namespace {
const std::string kHeader = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");

Error invalid() { return unauthorized("invalid_token", "Invalid access token"); }
}  // namespace

JwtSigner::JwtSigner(std::string secret) : secret_(std::move(secret)) {
  if (secret_.size() < 16) throw std::invalid_argument("a token secret needs at least 16 bytes");
}

std::string JwtSigner::signature(std::string_view signing_input) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), digest, &length);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string JwtSigner::sign(const nlohmann::json& claims) const {
  std::string input = kHeader + "." + base64url_encode(claims.dump());
  return input + "." + signature(input);
}

Result<nlohmann::json> JwtSigner::verify(std::string_view token, TimePoint now) const {
  auto first = token.find('.');
  auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required: "a.b.c" goes on, while "a.b" and "a.b.c.d" fail.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return invalid();
  std::string_view signing_input = token.substr(0, second);
  std::string expected = signature(signing_input);
  std::string_view given = token.substr(second + 1);
  // Lengths are compared first because CRYPTO_memcmp compares a fixed count of bytes; that compare
  // runs in constant time.
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0)
    return invalid();

  auto header_text = base64url_decode(token.substr(0, first));
  auto payload_text = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!header_text || !payload_text) return invalid();
  auto header = nlohmann::json::parse(*header_text, nullptr, false);
  auto claims = nlohmann::json::parse(*payload_text, nullptr, false);
  // The decoded header must still name HS256, even though the signature already matched.
  if (!header.is_object() || header.value("alg", "") != "HS256" || !claims.is_object()) return invalid();

  auto seconds = unix_seconds(now);
  // An exp equal to the current second already counts as expired, and a non-integer exp is
  // reported as expired too.
  if (claims.contains("exp") && (!claims["exp"].is_number_integer() || claims["exp"].get<std::int64_t>() <= seconds))
    return unauthorized("token_expired", "Access token expired");
  // An nbf equal to the current second is accepted.
  if (claims.contains("nbf") && (!claims["nbf"].is_number_integer() || claims["nbf"].get<std::int64_t>() > seconds))
    return invalid();
  return claims;
}

}  // namespace solva::auth
