#pragma once
// Accounts and sessions: sign-up, sign-in, refresh-token rotation with reuse detection, sign-out,
// presence (last seen) and the display name.
//
// A session is a family of refresh tokens. Each refresh rotates the token; presenting a token that was
// already rotated means it leaked, so the whole family is revoked. Access tokens are short-lived JWTs naming
// their session, and stop working as soon as the session is revoked.

#include <chrono>
#include <optional>
#include <string>

#include "auth/caller.hpp"
#include "auth/jwt.hpp"
#include "auth/session_cache.hpp"
#include "auth/password.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "store/database.hpp"

namespace solva::domain {

struct AccountPolicy {
  std::chrono::seconds access_lifetime{15 * 60};
  std::chrono::seconds refresh_lifetime{30 * 24 * 3600};
  // A user counts as online when seen (heartbeat) within this window; clients beat every 15 s.
  std::chrono::seconds online_window{45};
};

struct User {
  std::string id;
  std::string email;
  std::string username;
  std::string display_name;
  std::optional<std::string> last_seen_at;
};

struct SignUp {
  std::string email;
  std::string username;
  std::string display_name;
  std::string password;
};

struct SessionGrant {
  std::string access_token;
  std::string refresh_token;
  std::string access_expires_at;
  User user;
};

class Accounts {
 public:
  Accounts(store::Database& db, const auth::JwtSigner& signer, const auth::PasswordHasher& hasher, Clock clock,
           AccountPolicy policy = {});

  /** 422: "Email already registered", "Username already taken", or field details. */
  Result<SessionGrant> sign_up(SignUp request);
  /** 401 "invalid_credentials" for an unknown e-mail or a wrong password alike. */
  Result<SessionGrant> sign_in(std::string_view email, std::string_view password);
  /** Rotates the refresh token. 401 for unknown, expired, revoked or reused tokens. */
  Result<SessionGrant> refresh(std::string_view refresh_token);
  /** Revokes the token's session; unknown tokens are ignored. */
  void sign_out(std::string_view refresh_token);

  /** Checks an access token and that its session is still live. */
  Result<auth::Caller> authenticate(std::string_view access_token) const;

  void heartbeat(const std::string& user_id);
  Result<User> set_display_name(const std::string& user_id, std::string_view display_name);
  std::optional<User> find(const std::string& user_id) const;

  bool is_online(const std::optional<std::string>& last_seen_at) const;
  /** The earliest last-seen time that still counts as online now (compare as text). */
  std::string online_since() const;
  TimePoint now() const { return clock_(); }

 private:
  /** Inside a write: a new session with its first refresh token. */
  SessionGrant open_session(store::Session& s, User user);
  std::string issue_refresh_token(store::Session& s, const std::string& session_id, TimePoint now);
  std::string access_token(const std::string& user_id, const std::string& session_id, TimePoint now) const;

  store::Database& db_;
  const auth::JwtSigner& signer_;
  const auth::PasswordHasher& hasher_;
  Clock clock_;
  AccountPolicy policy_;
  mutable auth::SessionCache sessions_;
};

/** Field problems of a display name (trimmed 1 to 80 characters), or nothing. */
std::optional<std::string> display_name_problem(std::string_view trimmed);

}  // namespace solva::domain
