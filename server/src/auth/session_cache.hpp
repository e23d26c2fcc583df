#pragma once
// Access tokens already checked, and sessions recently found live in the store, so that a request with a
// known token costs two lookups instead of a signature check, a JSON parse and a store read.
//
// Revocations must reach it the moment they are durable: `forget` runs after the revoking write commits,
// and a store read that raced with a revocation is never remembered (see `ticket`). Thread-safe.

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "auth/caller.hpp"

namespace solva::auth {

class SessionCache {
 public:
  /** `capacity` bounds memory (tokens and sessions each); a full table starts over empty. */
  explicit SessionCache(std::size_t capacity = 50'000) : capacity_(capacity) {}

  /** The caller of a token remembered earlier, when the token is still unexpired and its session live. */
  std::optional<Caller> find(std::string_view token, std::int64_t now_seconds) const;

  /** Taken before reading the store; `remember` drops an answer read before a later revocation. */
  std::uint64_t ticket() const;
  /** A token whose signature and claims were checked and whose session the store found live. */
  void remember(std::string_view token, const Caller& caller, std::int64_t expires_seconds, std::uint64_t ticket);

  /** Called once the revocation of this session is durable. */
  void forget(std::string_view session_id);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <class T>
  using Table = std::unordered_map<std::string, T, Hash, std::equal_to<>>;
  struct Token {
    Caller caller;
    std::int64_t expires;
  };

  std::size_t capacity_;
  mutable std::shared_mutex mutex_;
  Table<Token> tokens_;
  Table<std::string> live_users_by_session_;
  std::uint64_t revocations_ = 0;
};

}  // namespace solva::auth
