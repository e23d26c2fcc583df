/*
 * Creates, invites to, ends and joins broadcasts stored in the database, and checks who may watch.
 * Invite codes are drawn from an uppercase alphanumeric alphabet, and codes typed by users are
 * normalized into that same form before lookup. Failed joins are counted per user in an in-memory
 * map guarded by failures_mutex_; join checks that count before touching the database and adds to
 * it after any failure.
 */
#include "domain/broadcasts.hpp"

#include <cctype>

#include "common/encoding.hpp"

namespace solva::domain {

using store::Row;
using store::Session;

namespace {

constexpr std::string_view kCodeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

Broadcast broadcast_of(const Row& row) {
  return Broadcast{row.text(0), row.text(1), row.text(2), row.text(3), row.optional_text(4)};
}

std::optional<Broadcast> load(Session& s, const std::string& id) {
  auto row = s.query_one("SELECT id, owner_id, resolution, created_at, ended_at FROM broadcasts WHERE id = ?", {id});
  return row ? std::optional(broadcast_of(*row)) : std::nullopt;
}

}  // namespace

// Keeps only ASCII letters and digits and uppercases them, so " ab-12 cd" becomes "AB12CD". Input
// with nothing left becomes empty, which join rejects.
std::string normalize_code(std::string_view code) {
  std::string out;
  for (char c : code) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 128 && std::isalnum(u)) out.push_back(static_cast<char>(std::toupper(u)));
  }
  return out;
}

Broadcasts::Broadcasts(store::Database& db, const Billing& billing, Clock clock)
    : db_(db), billing_(billing), clock_(std::move(clock)) {}

Result<Broadcast> Broadcasts::create(const std::string& user_id, std::string_view resolution) {
  // No resolution means 720p. Billing is consulted only when 1440p is asked for.
  const std::string chosen = resolution.empty() ? "720p" : std::string(resolution);
  if (chosen != "720p" && chosen != "1080p" && chosen != "1440p") {
    return validation("resolution", "Resolution must be 720p, 1080p or 1440p");
  }
  if (chosen == "1440p" && !billing_.status(user_id).can_broadcast_1440p) {
    return Error{ErrorKind::forbidden, "PLAN_REQUIRED", "1440p broadcasts need the premium plan", {}};
  }
  Broadcast broadcast{new_id(), user_id, chosen, format_time(clock_()), std::nullopt};
  store::write(db_, [&](Session& s) {
    s.execute("INSERT INTO broadcasts (id, owner_id, resolution, created_at) VALUES (?, ?, ?, ?)",
              {broadcast.id, broadcast.owner_id, broadcast.resolution, broadcast.created_at});
    return true;
  });
  return broadcast;
}

// Returns the existing code when there is one, so repeated calls give the same code. A new code is
// drawn inside the write and redrawn until it is unused.
Result<std::string> Broadcasts::invite_code(const std::string& user_id, const std::string& broadcast_id) {
  return store::write(db_, [&](Session& s) -> Result<std::string> {
    auto broadcast = load(s, broadcast_id);
    if (!broadcast) return not_found("Broadcast not found");
    if (broadcast->owner_id != user_id) return forbidden("Only the broadcaster can invite");
    auto row = s.query_one("SELECT invite_code FROM broadcasts WHERE id = ?", {broadcast_id});
    if (row && !row->is_null(0)) return row->text(0);
    for (;;) {
      std::string code = random_text(kCodeAlphabet, kInviteCodeLength);
      if (s.query_one("SELECT 1 FROM broadcasts WHERE invite_code = ?", {code})) continue;  // taken: draw again
      s.execute("UPDATE broadcasts SET invite_code = ? WHERE id = ?", {code, broadcast_id});
      return code;
    }
  });
}

// Ending is idempotent: a second call keeps the first ended_at and returns it.
Result<Broadcast> Broadcasts::end(const std::string& user_id, const std::string& broadcast_id) {
  const std::string now = format_time(clock_());
  return store::write(db_, [&](Session& s) -> Result<Broadcast> {
    auto broadcast = load(s, broadcast_id);
    if (!broadcast) return not_found("Broadcast not found");
    if (broadcast->owner_id != user_id) return forbidden("Only the broadcaster can end the broadcast");
    if (!broadcast->ended_at) {
      s.execute("UPDATE broadcasts SET ended_at = ? WHERE id = ?", {now, broadcast_id});
      broadcast->ended_at = now;
    }
    return *broadcast;
  });
}

// A sliding window: timestamps older than kFailedJoinWindow are dropped. A user left with none is
// erased so the map does not keep idle entries. The user is blocked once the remaining count
// reaches kMaxFailedJoins.
bool Broadcasts::too_many_failures(const std::string& user_id, TimePoint now) {
  std::lock_guard lock(failures_mutex_);
  auto it = failures_.find(user_id);
  if (it == failures_.end()) return false;
  auto& times = it->second;
  while (!times.empty() && now - times.front() >= kFailedJoinWindow) times.pop_front();
  if (times.empty()) {
    failures_.erase(it);
    return false;
  }
  return static_cast<int>(times.size()) >= kMaxFailedJoins;
}

void Broadcasts::record_failure(const std::string& user_id, TimePoint now) {
  std::lock_guard lock(failures_mutex_);
  failures_[user_id].push_back(now);
}

// Rejections from the throttle itself are not recorded, since they return before record_failure.
// An empty code, an unknown code and an ended broadcast each count as a failure.
Result<BroadcastJoin> Broadcasts::join(const std::string& user_id, std::string_view code) {
  const TimePoint now = clock_();
  if (too_many_failures(user_id, now)) {
    return Error{ErrorKind::too_many_requests, "too_many_attempts", "Too many attempts, try again in a minute", {}};
  }
  const std::string normalized = normalize_code(code);
  auto joined = store::write(db_, [&](Session& s) -> Result<BroadcastJoin> {
    if (normalized.empty()) return validation("invite_code", "Invite code is required");
    auto row = s.query_one("SELECT id, owner_id, ended_at FROM broadcasts WHERE invite_code = ?", {normalized});
    if (!row) return not_found("Broadcast not found");
    if (!row->is_null(2)) return Error{ErrorKind::gone, "broadcast_ended", "This broadcast has ended", {}};
    // Joining again succeeds and keeps the first joined_at.
    s.execute("INSERT INTO broadcast_viewers (broadcast_id, user_id, joined_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
              {row->text(0), user_id, format_time(now)});
    return BroadcastJoin{"s:" + row->text(0), row->text(1)};
  });
  if (!joined) record_failure(user_id, now);
  return joined;
}

std::optional<Broadcast> Broadcasts::find(const std::string& broadcast_id) const {
  return store::read(db_, [&](Session& s) { return load(s, broadcast_id); });
}

// An ended broadcast can be watched by no one, the owner included. Otherwise the owner may watch,
// and anyone else needs a viewer row, which join creates.
bool Broadcasts::may_watch(const std::string& user_id, const std::string& broadcast_id) const {
  return store::read(db_, [&](Session& s) {
    auto broadcast = load(s, broadcast_id);
    if (!broadcast || broadcast->ended_at) return false;
    if (broadcast->owner_id == user_id) return true;
    return s.query_one("SELECT 1 FROM broadcast_viewers WHERE broadcast_id = ? AND user_id = ?", {broadcast_id, user_id})
        .has_value();
  });
}

}  // namespace solva::domain
