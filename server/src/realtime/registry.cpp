/*
 * Holds channel membership in memory: topics_ maps each wire topic to its members keyed by
 * session, session_topics_ is the reverse index, and mutex_ guards both along with the counters.
 * Public methods take the lock, change state and return Deliveries rather than pushing, so the
 * caller sends them with deliver after the lock is released. Presence entries belong to members
 * and are grouped by presence_key, and every change goes through key_changed to become
 * presence_diff frames. A topic exists only while it has members.
 */
#include "realtime/registry.hpp"

namespace solva::realtime {

using nlohmann::json;

// Pushes each frame to its sink; it takes no registry lock.
void deliver(const Deliveries& deliveries) {
  for (const auto& delivery : deliveries) delivery.to->push(delivery.frame);
}

Frame presence_diff(const std::string& topic, const json& joins, const json& leaves) {
  return Frame{std::nullopt, std::nullopt, topic, "presence_diff", json{{"joins", joins}, {"leaves", leaves}}};
}

// Refs run p1, p2 and so on; called with mutex_ held.
std::string Registry::next_presence_ref() { return "p" + std::to_string(++presence_refs_); }

// skip excludes the sender only when it did not ask for its own broadcasts; members whose sink
// expired are left out, and all recipients share one frame.
Deliveries Registry::to_all(const Topic& topic, const OutFramePtr& frame, std::optional<SessionId> skip) const {
  Deliveries out;
  out.reserve(topic.members.size());
  for (const auto& [session, member] : topic.members) {
    if (skip && *skip == session && !member.self) continue;
    if (auto sink = member.sink.lock()) out.push_back({std::move(sink), frame});
  }
  return out;
}

// Groups tracked metas by presence key, as in {"u1":{"metas":[m1,m2]}}; members without a meta are
// left out. Callers hold mutex_.
json Registry::state_locked(const Topic& topic) const {
  json state = json::object();
  for (const auto& [session, member] : topic.members) {
    if (!member.meta) continue;
    auto& metas = state[member.presence_key]["metas"];
    if (metas.is_null()) metas = json::array();
    metas.push_back(*member.meta);
  }
  return state;
}

json Registry::metas_of_key(const Topic& topic, const std::string& key) const {
  json metas = json::array();
  for (const auto& [session, member] : topic.members) {
    if (member.meta && member.presence_key == key) metas.push_back(*member.meta);
  }
  return metas;
}

// @supabase/realtime-js 2.x deletes "phx_ref" from the entries held in its own presence state whenever
// it reports a join or leave of a key that already has entries, so a later leave naming one of them no
// longer matches and the entry stays forever. Every change of a key therefore replaces all of its entries:
// a leave of everything the key had, then a join of everything it has now; both sides' state is then made
// of fresh copies. A plain addition needs only the join of all current entries (duplicates are merged by
// phx_ref).
Deliveries Registry::key_changed(const std::string& topic_name, const Topic& topic, const std::string& key,
                                 const json& before, bool something_left) const {
  Deliveries out;
  // For a key u1 holding [a] that is replaced by b, this sends a leave of u1 [a] and then a join
  // of u1 [b]; a second session adding c under u1 sends only a join of [a, c].
  if (something_left && !before.empty()) {
    append(out, to_all(topic, make_out(presence_diff(topic_name, json::object(), json{{key, json{{"metas", before}}}})),
                       std::nullopt));
  }
  const json after = metas_of_key(topic, key);
  if (!after.empty()) {
    append(out, to_all(topic, make_out(presence_diff(topic_name, json{{key, json{{"metas", after}}}}, json::object())),
                       std::nullopt));
  }
  return out;
}

json Registry::presence_state(const std::string& topic) const {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(topic);
  return it == topics_.end() ? json::object() : state_locked(it->second);
}

// before is read while the member is still present. Because the member is erased first, the diffs
// go only to the remaining members, and an emptied topic is erased after them.
Deliveries Registry::remove_locked(SessionId session, const std::string& topic_name) {
  auto topic_it = topics_.find(topic_name);
  if (topic_it == topics_.end()) return {};
  auto& topic = topic_it->second;
  auto member_it = topic.members.find(session);
  if (member_it == topic.members.end()) return {};
  const bool tracked = member_it->second.meta.has_value();
  const std::string key = member_it->second.presence_key;
  const json before = tracked ? metas_of_key(topic, key) : json::array();
  topic.members.erase(member_it);
  if (auto session_it = session_topics_.find(session); session_it != session_topics_.end()) {
    session_it->second.erase(topic_name);
    if (session_it->second.empty()) session_topics_.erase(session_it);
  }
  Deliveries out;
  if (tracked) out = key_changed(topic_name, topic, key, before, true);
  if (topic.members.empty()) topics_.erase(topic_it);
  return out;
}

// Any earlier membership of the session is removed first, so a rejoin sends presence leaves to the
// others. The new member has no meta yet, so the presence_state sent to it, tagged with the
// join_ref, lists only the others.
Deliveries Registry::join(const JoinRequest& request) {
  std::lock_guard lock(mutex_);
  Deliveries out = remove_locked(request.session, request.topic);
  auto& topic = topics_[request.topic];
  Member member;
  member.sink = request.sink;
  member.join_ref = request.join_ref;
  member.self = request.self;
  // An empty presence key falls back to the user id.
  member.presence_key = request.presence_key.empty() ? request.user_id : request.presence_key;
  member.user_id = request.user_id;
  topic.members[request.session] = std::move(member);
  session_topics_[request.session].insert(request.topic);
  if (auto sink = request.sink.lock()) {
    out.push_back({std::move(sink), make_out(Frame{request.join_ref, std::nullopt, request.topic, "presence_state",
                                                  state_locked(topic)})});
  }
  return out;
}

Deliveries Registry::leave(SessionId session, const std::string& topic) {
  std::lock_guard lock(mutex_);
  return remove_locked(session, topic);
}

Deliveries Registry::leave_all(SessionId session) {
  std::lock_guard lock(mutex_);
  Deliveries out;
  auto it = session_topics_.find(session);
  if (it == session_topics_.end()) return out;
  // A copy, because remove_locked erases from this set and may erase the whole entry.
  const std::set<std::string> topics = it->second;
  for (const auto& topic : topics) append(out, remove_locked(session, topic));
  return out;
}

Deliveries Registry::remove(const std::string& topic_name, const std::optional<std::string>& user_id) {
  std::lock_guard lock(mutex_);
  // Counted even when the topic is unknown, so a join still being authorised sees the change.
  ++removals_;
  auto topic_it = topics_.find(topic_name);
  if (topic_it == topics_.end()) return {};
  struct Removed {
    SessionId session;
    std::weak_ptr<Sink> sink;
    std::string join_ref;
  };
  // Collected first because remove_locked erases from members while they would be iterated. A
  // nullopt user_id removes everyone.
  std::vector<Removed> removed;
  for (const auto& [session, member] : topic_it->second.members) {
    if (!user_id || member.user_id == *user_id) removed.push_back({session, member.sink, member.join_ref});
  }
  Deliveries out;
  for (const auto& gone : removed) {
    append(out, remove_locked(gone.session, topic_name));
    if (auto sink = gone.sink.lock()) {
      // phx_close, tagged with the member's join_ref, follows that member's presence diffs.
      out.push_back({std::move(sink), make_out(Frame{gone.join_ref, std::nullopt, topic_name, "phx_close", json::object()})});
    }
  }
  return out;
}

std::uint64_t Registry::removals() const {
  std::lock_guard lock(mutex_);
  return removals_;
}

Deliveries Registry::broadcast(const std::string& topic_name, std::optional<SessionId> from, const std::string& event,
                               const json& payload) {
  // Built before the lock is taken; an unknown topic returns nothing.
  auto frame = make_out(Frame{std::nullopt, std::nullopt, topic_name, "broadcast",
                             json{{"type", "broadcast"}, {"event", event}, {"payload", payload}}});
  std::lock_guard lock(mutex_);
  auto it = topics_.find(topic_name);
  if (it == topics_.end()) return {};
  return to_all(it->second, frame, from);
}

Deliveries Registry::track(SessionId session, const std::string& topic_name, json meta) {
  std::lock_guard lock(mutex_);
  auto topic_it = topics_.find(topic_name);
  if (topic_it == topics_.end()) return {};
  auto member_it = topic_it->second.members.find(session);
  if (member_it == topic_it->second.members.end()) return {};
  Member& member = member_it->second;
  if (!meta.is_object()) meta = json::object();
  // The entry names who is really there, whatever the client put in it.
  meta["user_id"] = member.user_id;
  // A fresh phx_ref each time; phx_ref_prev points at the entry being replaced.
  meta["phx_ref"] = next_presence_ref();
  const bool replacing = member.meta.has_value();
  // Read before the meta changes, so key_changed can send the old entries as the leave.
  const json before = metas_of_key(topic_it->second, member.presence_key);
  if (replacing) meta["phx_ref_prev"] = (*member.meta)["phx_ref"];
  member.meta = meta;
  return key_changed(topic_name, topic_it->second, member.presence_key, before, replacing);
}

Deliveries Registry::untrack(SessionId session, const std::string& topic_name) {
  std::lock_guard lock(mutex_);
  auto topic_it = topics_.find(topic_name);
  if (topic_it == topics_.end()) return {};
  auto member_it = topic_it->second.members.find(session);
  // Untracking a member that never tracked sends nothing.
  if (member_it == topic_it->second.members.end() || !member_it->second.meta) return {};
  Member& member = member_it->second;
  const json before = metas_of_key(topic_it->second, member.presence_key);
  member.meta.reset();
  return key_changed(topic_name, topic_it->second, member.presence_key, before, true);
}

// nullopt when the session is not a member, as after a remove.
std::optional<std::string> Registry::join_ref_of(SessionId session, const std::string& topic) const {
  std::lock_guard lock(mutex_);
  auto topic_it = topics_.find(topic);
  if (topic_it == topics_.end()) return std::nullopt;
  auto member_it = topic_it->second.members.find(session);
  if (member_it == topic_it->second.members.end()) return std::nullopt;
  return member_it->second.join_ref;
}

std::size_t Registry::topic_count(SessionId session) const {
  std::lock_guard lock(mutex_);
  auto it = session_topics_.find(session);
  return it == session_topics_.end() ? 0 : it->second.size();
}

std::size_t Registry::member_count(const std::string& topic) const {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(topic);
  return it == topics_.end() ? 0 : it->second.members.size();
}

}  // namespace solva::realtime
