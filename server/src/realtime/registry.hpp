#pragma once
// Who listens to which topic, and who is present there. Pure and thread-safe: every operation
// takes the lock only to change the tables and snapshot the recipients, and returns the frames to
// deliver; the caller hands them to the sockets (`deliver`) after the lock is released.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "realtime/frame.hpp"

namespace solva::realtime {

using SessionId = std::uint64_t;

/// The outgoing side of one socket.
class Sink {
 public:
  virtual ~Sink() = default;
  /// Queues a frame for the socket. Never blocks and never calls back into the registry.
  virtual void push(OutFramePtr frame) = 0;
};

struct Delivery {
  std::shared_ptr<Sink> to;
  OutFramePtr frame;
};
using Deliveries = std::vector<Delivery>;

void deliver(const Deliveries& deliveries);
inline void append(Deliveries& into, Deliveries more) {
  into.insert(into.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

struct JoinRequest {
  SessionId session = 0;
  std::weak_ptr<Sink> sink;
  std::string topic;  // wire topic, "realtime:…"
  std::string join_ref;
  bool self = false;          // receive own broadcasts
  std::string presence_key;    // empty: the user id
  std::string user_id;         // authenticated; stamped on every presence entry
};

class Registry {
 public:
  /// Adds the member and answers the joiner's presence_state. A second join of the same topic by
  /// the same session replaces the first (its presence entry leaves).
  Deliveries join(const JoinRequest& request);
  Deliveries leave(SessionId session, const std::string& topic);
  /// A closed socket: leaves every topic and untracks everything it tracked.
  Deliveries leave_all(SessionId session);
  /// The service takes the topic away from every session of the user (or, with no user, from everyone):
  /// each is told with phx_close under its join_ref, and those who stay see its presence leave.
  Deliveries remove(const std::string& topic, const std::optional<std::string>& user_id);
  /// How many removals there have been: a join whose rights were checked before a removal must check again.
  std::uint64_t removals() const;

  /// Sends a broadcast to the topic's members. `from` (a member) is skipped unless it joined with
  /// `self`; the service's own notices have no sender.
  Deliveries broadcast(const std::string& topic, std::optional<SessionId> from, const std::string& event,
                       const nlohmann::json& payload);

  /// Tracks (or replaces) the session's presence entry on a joined topic. Every member, the tracker
  /// included, receives the presence_diff. Empty when the session has not joined the topic.
  Deliveries track(SessionId session, const std::string& topic, nlohmann::json meta);
  Deliveries untrack(SessionId session, const std::string& topic);

  std::optional<std::string> join_ref_of(SessionId session, const std::string& topic) const;
  std::size_t topic_count(SessionId session) const;
  std::size_t member_count(const std::string& topic) const;
  /// The topic's presence state as presence_state carries it: key → {"metas": [...]}.
  nlohmann::json presence_state(const std::string& topic) const;

 private:
  struct Member {
    std::weak_ptr<Sink> sink;
    std::string join_ref;
    bool self = false;
    std::string presence_key;
    std::string user_id;
    std::optional<nlohmann::json> meta;  // tracked entry, with its phx_ref
  };
  struct Topic {
    std::unordered_map<SessionId, Member> members;
  };

  Deliveries to_all(const Topic& topic, const OutFramePtr& frame, std::optional<SessionId> skip) const;
  Deliveries remove_locked(SessionId session, const std::string& topic);
  nlohmann::json state_locked(const Topic& topic) const;
  nlohmann::json metas_of_key(const Topic& topic, const std::string& key) const;
  /** The diffs for a change of `key`'s entries from `before` (metas) to the topic's current ones. */
  Deliveries key_changed(const std::string& topic_name, const Topic& topic, const std::string& key,
                         const nlohmann::json& before, bool something_left) const;
  std::string next_presence_ref();

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Topic> topics_;
  std::unordered_map<SessionId, std::set<std::string>> session_topics_;
  std::uint64_t presence_refs_ = 0;
  std::uint64_t removals_ = 0;
};

/// presence_diff frame of one key joining and/or leaving.
Frame presence_diff(const std::string& topic, const nlohmann::json& joins, const nlohmann::json& leaves);

}  // namespace solva::realtime
