#pragma once
// JSON Web Tokens signed with HMAC-SHA256 (HS256). One signer per secret, so access tokens and the realtime
// tokens can use different keys.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/result.hpp"

namespace solva::auth {

class JwtSigner {
 public:
  explicit JwtSigner(std::string secret);

  /** Signs the claims as given (the caller sets "exp", "iat", "sub", ...). */
  std::string sign(const nlohmann::json& claims) const;

  /**
   * Checks the header (alg HS256), the signature (in constant time) and, when present, "exp" and "nbf" against
   * `now`. Returns the claims, or an unauthorized error ("invalid_token" or "token_expired").
   */
  Result<nlohmann::json> verify(std::string_view token, TimePoint now) const;

 private:
  std::string signature(std::string_view signing_input) const;

  std::string secret_;
};

}  // namespace solva::auth
