/*
 * Keeps two tables under one reader-writer lock: checked tokens mapped to their caller and expiry,
 * and live sessions mapped to their user. A hit needs both entries to agree, so forget only has to
 * erase the session. Its counter bump also makes remember drop answers that were read under an
 * earlier ticket.
 */
#include "auth/session_cache.hpp"

#include <mutex>

namespace solva::auth {

std::optional<Caller> SessionCache::find(std::string_view token, std::int64_t now_seconds) const {
  std::shared_lock lock(mutex_);
  auto found = tokens_.find(token);
  if (found == tokens_.end() || found->second.expires <= now_seconds) return std::nullopt;
  const Caller& caller = found->second.caller;
  auto live = live_users_by_session_.find(caller.session_id);
  // A session now recorded for a different user also misses.
  if (live == live_users_by_session_.end() || live->second != caller.user_id) return std::nullopt;
  return caller;
}

std::uint64_t SessionCache::ticket() const {
  std::shared_lock lock(mutex_);
  return revocations_;
}

void SessionCache::remember(std::string_view token, const Caller& caller, std::int64_t expires_seconds,
                            std::uint64_t ticket) {
  std::unique_lock lock(mutex_);
  // A revocation since the ticket may have committed after the store was read: that answer is stale.
  if (ticket != revocations_) return;
  // A full table is emptied wholesale rather than evicted entry by entry; finds simply miss until
  // tokens are remembered again.
  if (tokens_.size() >= capacity_) tokens_.clear();
  if (live_users_by_session_.size() >= capacity_) live_users_by_session_.clear();
  tokens_.insert_or_assign(std::string(token), Token{caller, expires_seconds});
  live_users_by_session_.insert_or_assign(caller.session_id, caller.user_id);
}

void SessionCache::forget(std::string_view session_id) {
  std::unique_lock lock(mutex_);
  ++revocations_;
  if (auto found = live_users_by_session_.find(session_id); found != live_users_by_session_.end())
    live_users_by_session_.erase(found);
}

}  // namespace solva::auth
