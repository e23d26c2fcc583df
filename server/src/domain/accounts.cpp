/*
 * Implements accounts and sessions on the database. Sign-up and sign-in validate their input, then
 * open_session inserts a session row with its first refresh token and signs an access token naming
 * that session. Refresh tokens are stored only as SHA-256 hex, and refresh, sign_out and
 * authenticate all look rows up by hashing what the client presents. authenticate verifies the
 * JWT, checks the session row and keeps the result in sessions_; sign_out and the reuse branch of
 * refresh call forget on that cache after their write returns. Times are stored as formatted text
 * and compared as text.
 */
#include "domain/accounts.hpp"

#include <limits>

#include "common/encoding.hpp"
#include "common/text.hpp"

namespace solva::domain {

namespace {

// The minimum is counted in UTF-8 characters, while kMaxPasswordBytes is counted in bytes.
constexpr std::size_t kMinPassword = 8;
// Argon2 hashes any length, but a bound keeps a single request from asking for unbounded work.
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMaxEmail = 254;
constexpr std::size_t kMinUsername = 2;
constexpr std::size_t kMaxUsername = 32;
constexpr std::size_t kMaxDisplayName = 80;
constexpr std::size_t kRefreshTokenBytes = 32;

bool looks_like_email(std::string_view email) {
  auto at = email.find('@');
  if (at == 0 || at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  for (char c : email)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  auto domain = email.substr(at + 1);
  auto dot = domain.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

// Only ASCII letters, digits, '.', '-' and '_' are accepted, so the lowercased key used for
// uniqueness cannot contain any other character.
std::optional<std::string> username_problem(std::string_view username) {
  if (username.size() < kMinUsername || username.size() > kMaxUsername)
    return "Username must be 2 to 32 characters";
  for (char c : username) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '.' || c == '-';
    if (!allowed) return "Username may only contain letters, digits, dots, hyphens and underscores";
  }
  return std::nullopt;
}

// Column order matches kSelectUser and the first five columns of sign_in's query.
User user_from(const store::Row& row) {
  return {row.text(0), row.text(1), row.text(2), row.text(3), row.optional_text(4)};
}

constexpr std::string_view kSelectUser =
    "SELECT id, email, username, display_name, last_seen_at FROM users WHERE id = ?";

// Unknown e-mail and wrong password share this error, so the response does not reveal whether an
// address is registered.
Error invalid_credentials() { return unauthorized("invalid_credentials", "Invalid email or password"); }
Error invalid_refresh() { return unauthorized("invalid_refresh_token", "Invalid refresh token"); }

}  // namespace

// Callers pass text that is already trimmed. Length is measured in UTF-8 characters, not bytes.
std::optional<std::string> display_name_problem(std::string_view trimmed) {
  if (trimmed.empty()) return "Display name is required";
  if (utf8_length(trimmed) > kMaxDisplayName) return "Display name must be at most 80 characters";
  return std::nullopt;
}

Accounts::Accounts(store::Database& db, const auth::JwtSigner& signer, const auth::PasswordHasher& hasher,
                   Clock clock, AccountPolicy policy)
    : db_(db), signer_(signer), hasher_(hasher), clock_(std::move(clock)), policy_(policy) {}

// Example: with the default 15-minute lifetime, iat 1000 gives exp 1900. "typ" is what
// authenticate checks to reject other kinds of token.
std::string Accounts::access_token(const std::string& user_id, const std::string& session_id, TimePoint now) const {
  auto issued = unix_seconds(now);
  return signer_.sign({{"sub", user_id},
                       {"sid", session_id},
                       {"typ", "access"},
                       {"iat", issued},
                       {"exp", issued + policy_.access_lifetime.count()}});
}

// The plain token is returned to the caller once. Only its hash is stored, and the refresh expiry
// is now plus refresh_lifetime.
std::string Accounts::issue_refresh_token(store::Session& s, const std::string& session_id, TimePoint now) {
  std::string token = base64url_encode(random_bytes(kRefreshTokenBytes));
  s.execute("INSERT INTO refresh_tokens (token_hash, session_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
            {sha256_hex(token), session_id, format_time(now), format_time(now + policy_.refresh_lifetime)});
  return token;
}

// Must run inside a write session. A single clock reading feeds the session row, the refresh
// expiry and the access expiry, so they agree.
SessionGrant Accounts::open_session(store::Session& s, User user) {
  auto now = clock_();
  std::string session_id = new_id();
  s.execute("INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)", {session_id, user.id, format_time(now)});
  SessionGrant grant;
  grant.refresh_token = issue_refresh_token(s, session_id, now);
  grant.access_token = access_token(user.id, session_id, now);
  grant.access_expires_at = format_time(now + policy_.access_lifetime);
  grant.user = std::move(user);
  return grant;
}

Result<SessionGrant> Accounts::sign_up(SignUp request) {
  std::string email(trim(request.email));
  std::string username(trim(request.username));
  std::string display_name(trim(request.display_name));
  // The display name falls back to the username before validation, so leaving it blank is not an
  // error.
  if (display_name.empty()) display_name = username;

  FieldErrors problems;
  if (email.size() > kMaxEmail || !looks_like_email(email)) problems["email"].push_back("Email must be a valid address");
  if (auto problem = username_problem(username)) problems["username"].push_back(*problem);
  if (auto problem = display_name_problem(display_name)) problems["display_name"].push_back(*problem);
  if (utf8_length(request.password) < kMinPassword)
    problems["password"].push_back("Password must be at least 8 characters");
  else if (request.password.size() > kMaxPasswordBytes)
    problems["password"].push_back("Password must be at most 1024 characters");
  // Every field problem is collected first, so a response can list several fields at once.
  if (!problems.empty()) return validation(std::move(problems));

  std::string email_key = ascii_lower(email);
  std::string username_key = ascii_lower(username);
  auto taken = [&](store::Session& s) -> std::optional<Error> {
    if (s.query_one("SELECT 1 FROM users WHERE email_key = ?", {email_key}))
      return Error{ErrorKind::validation, "email_taken", "Email already registered", {}};
    if (s.query_one("SELECT 1 FROM users WHERE username_key = ?", {username_key}))
      return Error{ErrorKind::validation, "username_taken", "Username already taken", {}};
    return std::nullopt;
  };
  // Checked before the deliberately slow hash, and again inside the write, which is serialised.
  if (auto clash = store::read(db_, taken)) return *clash;
  std::string password_hash = hasher_.hash(request.password);

  return store::write(db_, [&](store::Session& s) -> Result<SessionGrant> {
    // This second check, done inside the write, is the one that decides: another sign-up may have
    // taken the name while the password was being hashed.
    if (auto clash = taken(s)) return *clash;
    User user{new_id(), email, username, display_name, std::nullopt};
    s.execute(
        "INSERT INTO users (id, email, email_key, username, username_key, display_name, password_hash, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {user.id, email, email_key, username, username_key, display_name, password_hash, format_time(clock_())});
    return open_session(s, std::move(user));
  });
}

Result<SessionGrant> Accounts::sign_in(std::string_view email, std::string_view password) {
  // Uses the same trim-and-lowercase key as sign_up, so sign-in ignores case and surrounding
  // spaces.
  std::string email_key = ascii_lower(trim(email));
  auto found = store::read(db_, [&](store::Session& s) {
    return s.query_one(
        "SELECT id, email, username, display_name, last_seen_at, password_hash FROM users WHERE email_key = ?",
        {email_key});
  });
  if (!found) {
    // An unknown e-mail still goes through the hasher before it gets the same error as a wrong
    // password.
    hasher_.waste_equal_time(password);
    return invalid_credentials();
  }
  if (!hasher_.verify(password, found->text(5))) return invalid_credentials();
  User user = user_from(*found);
  return store::write(db_, [&](store::Session& s) -> Result<SessionGrant> {
    // The user may have been deleted between the read and this write. That case is reported as
    // invalid credentials.
    if (!s.query_one("SELECT 1 FROM users WHERE id = ?", {user.id})) return invalid_credentials();
    return open_session(s, user);
  });
}

Result<SessionGrant> Accounts::refresh(std::string_view refresh_token) {
  std::string token_hash = sha256_hex(refresh_token);
  // Every path through the lambda sets outcome. revoked carries the session id out so the cache is
  // cleared only after the write has finished.
  std::optional<Result<SessionGrant>> outcome;
  std::optional<std::string> revoked;
  // Written by hand rather than through store::write: a detected reuse must commit the revocation while the
  // request itself fails.
  db_.write([&](store::Session& s) {
    auto now = clock_();
    auto row = s.query_one(
        "SELECT t.session_id, t.expires_at, t.rotated_at, s.revoked_at, s.user_id "
        "FROM refresh_tokens t JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?",
        {token_hash});
    // An unknown token and a token of a revoked session get the same error.
    if (!row || !row->is_null(3)) {
      outcome.emplace(invalid_refresh());
      return false;
    }
    const std::string session_id = row->text(0);
    // A rotated_at value means this token was already exchanged once. Returning true commits the
    // revocation even though the request fails.
    if (!row->is_null(2)) {
      s.execute("UPDATE sessions SET revoked_at = ?, revoke_reason = 'refresh_token_reused' WHERE id = ?",
                {format_time(now), session_id});
      revoked = session_id;
      outcome.emplace(unauthorized("refresh_token_reused", "Refresh token was already used; session revoked"));
      return true;
    }
    // Compares formatted times as text. A token whose expiry equals now already counts as expired.
    if (row->text(1) <= format_time(now)) {
      outcome.emplace(unauthorized("refresh_token_expired", "Refresh token expired"));
      return false;
    }
    auto user_row = s.query_one(kSelectUser, {row->text(4)});
    if (!user_row) {
      outcome.emplace(invalid_refresh());
      return false;
    }
    // Marking the old token rotated before issuing its successor is what sends any later use of
    // the old token to the reuse branch above. The session id stays the same, so access tokens
    // issued earlier remain valid.
    s.execute("UPDATE refresh_tokens SET rotated_at = ? WHERE token_hash = ?", {format_time(now), token_hash});
    SessionGrant grant;
    grant.refresh_token = issue_refresh_token(s, session_id, now);
    grant.user = user_from(*user_row);
    grant.access_token = access_token(grant.user.id, session_id, now);
    grant.access_expires_at = format_time(now + policy_.access_lifetime);
    outcome.emplace(std::move(grant));
    return true;
  });
  // Evicts the cached access tokens of the revoked session, so authenticate goes back to the
  // database and finds the session revoked.
  if (revoked) sessions_.forget(*revoked);
  return std::move(*outcome);
}

// An unknown token is a no-op. The "revoked_at IS NULL" condition keeps the time and reason of an
// earlier revocation, yet the cache is cleared either way.
void Accounts::sign_out(std::string_view refresh_token) {
  std::string token_hash = sha256_hex(refresh_token);
  std::optional<std::string> revoked;
  db_.write([&](store::Session& s) {
    auto row = s.query_one("SELECT session_id FROM refresh_tokens WHERE token_hash = ?", {token_hash});
    if (!row) return true;
    revoked = row->text(0);
    s.execute("UPDATE sessions SET revoked_at = ?, revoke_reason = 'signed_out' WHERE revoked_at IS NULL AND id = ?",
              {format_time(clock_()), *revoked});
    return true;
  });
  if (revoked) sessions_.forget(*revoked);
}

Result<auth::Caller> Accounts::authenticate(std::string_view access_token) const {
  const auto now = clock_();
  // The cache lookup takes the current unix second, which lets the cache apply each entry's
  // expiry.
  if (auto known = sessions_.find(access_token, unix_seconds(now))) return std::move(*known);
  // The ticket is read before verification and the database check, then passed to remember with
  // the result.
  const auto ticket = sessions_.ticket();
  auto claims = signer_.verify(access_token, now);
  if (!claims) return claims.error();
  const auto& c = claims.value();
  // Requires typ "access" plus string sub and sid, so a validly signed token of another type or
  // shape is refused.
  if (c.value("typ", "") != "access" || !c.contains("sub") || !c["sub"].is_string() || !c.contains("sid") ||
      !c["sid"].is_string())
    return unauthorized("invalid_token", "Invalid access token");
  auth::Caller caller{c["sub"].get<std::string>(), c["sid"].get<std::string>()};
  // The session must exist, belong to the token's subject and not be revoked.
  bool live = store::read(db_, [&](store::Session& s) {
    return s
        .query_one("SELECT 1 FROM sessions WHERE id = ? AND user_id = ? AND revoked_at IS NULL",
                   {caller.session_id, caller.user_id})
        .has_value();
  });
  if (!live) return unauthorized("session_revoked", "Session is no longer valid");
  // verify() has checked that "exp", when present, is a whole number.
  const auto expires = c.contains("exp") ? c["exp"].get<std::int64_t>() : std::numeric_limits<std::int64_t>::max();
  sessions_.remember(access_token, caller, expires, ticket);
  return caller;
}

void Accounts::heartbeat(const std::string& user_id) {
  db_.write([&](store::Session& s) {
    // is_online compares this timestamp against online_since.
    s.execute("UPDATE users SET last_seen_at = ? WHERE id = ?", {format_time(clock_()), user_id});
    return true;
  });
}

Result<User> Accounts::set_display_name(const std::string& user_id, std::string_view display_name) {
  std::string trimmed(trim(display_name));
  if (auto problem = display_name_problem(trimmed)) return validation("display_name", *problem);
  // For an unknown user the update changes no row, and the re-select then reports not found.
  return store::write(db_, [&](store::Session& s) -> Result<User> {
    s.execute("UPDATE users SET display_name = ? WHERE id = ?", {trimmed, user_id});
    auto row = s.query_one(kSelectUser, {user_id});
    if (!row) return not_found("No such user");
    return user_from(*row);
  });
}

std::optional<User> Accounts::find(const std::string& user_id) const {
  auto row = store::read(db_, [&](store::Session& s) { return s.query_one(kSelectUser, {user_id}); });
  if (!row) return std::nullopt;
  return user_from(*row);
}

// Example: with the 45 s window and a clock at 12:00:45, online_since is 12:00:00. A user last
// seen exactly at 12:00:00 counts as online, and a user never seen does not.
bool Accounts::is_online(const std::optional<std::string>& last_seen_at) const {
  return last_seen_at && *last_seen_at >= online_since();
}

std::string Accounts::online_since() const { return format_time(clock_() - policy_.online_window); }

}  // namespace solva::domain
