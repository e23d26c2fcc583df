#pragma once
// Screen broadcasts: created by their owner, shared through one short invite code, joined by viewers,
// ended by the owner. Joining by code is rate-limited per user so codes cannot be guessed by brute force.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "domain/billing.hpp"
#include "store/database.hpp"

namespace solva::domain {

struct Broadcast {
  std::string id;
  std::string owner_id;
  std::string resolution;
  std::string created_at;
  std::optional<std::string> ended_at;
};

struct BroadcastJoin {
  std::string room;  // "s:<broadcast id>"
  std::string broadcaster_id;
};

// Failed joins allowed per user within the window before further attempts answer 429.
inline constexpr int kMaxFailedJoins = 10;
inline constexpr auto kFailedJoinWindow = std::chrono::minutes(1);
inline constexpr std::size_t kInviteCodeLength = 8;

class Broadcasts {
 public:
  Broadcasts(store::Database& db, const Billing& billing, Clock clock);

  /** 422 unknown resolution; 403 "PLAN_REQUIRED" for 1440p without the entitlement. */
  Result<Broadcast> create(const std::string& user_id, std::string_view resolution);
  /** The broadcast's one invite code, made on first request. Owner only (403); 404 unknown. */
  Result<std::string> invite_code(const std::string& user_id, const std::string& broadcast_id);
  /** Owner only; ending twice is fine. */
  Result<Broadcast> end(const std::string& user_id, const std::string& broadcast_id);
  /** 404 unknown code, 410 ended, 429 after too many failures. The code is normalised first. */
  Result<BroadcastJoin> join(const std::string& user_id, std::string_view code);

  std::optional<Broadcast> find(const std::string& broadcast_id) const;
  /** Owner, or a viewer who joined it with its code; and the broadcast is still live. */
  bool may_watch(const std::string& user_id, const std::string& broadcast_id) const;

 private:
  bool too_many_failures(const std::string& user_id, TimePoint now);
  void record_failure(const std::string& user_id, TimePoint now);

  store::Database& db_;
  const Billing& billing_;
  Clock clock_;
  std::mutex failures_mutex_;
  std::map<std::string, std::deque<TimePoint>> failures_;
};

/** Drops everything but ASCII letters and digits and upper-cases the rest. */
std::string normalize_code(std::string_view code);

}  // namespace solva::domain
