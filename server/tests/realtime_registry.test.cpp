/*
 * Exercises the Registry, which records which sessions joined which topics, fans broadcasts out to
 * their sinks and keeps presence per topic. Each test joins sessions through join_of and passes
 * every returned result to deliver, so each RecordingSink collects its frames. take() then drains
 * what the joins produced, so only the frames of the step under test are checked. Presence entries
 * are grouped under a key with one meta per tracked session. Changes go out as presence_diff
 * frames carrying joins and leaves.
 */
#include <gtest/gtest.h>

#include "support/recording_sink.hpp"

using namespace solva::realtime;
using solva::realtime::testing::RecordingSink;
using solva::realtime::testing::sink;
using nlohmann::json;

namespace {

const std::string k_topic = "realtime:presence:platform";

// Builds a JoinRequest whose join_ref is "j" followed by the session id, so session 2 joins with
// "j2". The presence key starts as the user id, and self decides whether the sender hears its own
// broadcasts.
JoinRequest join_of(SessionId id, const std::shared_ptr<RecordingSink>& to, std::string user, bool self = false,
                   std::string topic = k_topic) {
  JoinRequest r;
  r.session = id;
  r.sink = to;
  r.topic = std::move(topic);
  r.join_ref = "j" + std::to_string(id);
  r.self = self;
  // user must be copied into presence_key before the next line moves it into user_id; otherwise
  // the key would be read from a moved-from string.
  r.presence_key = user;
  r.user_id = std::move(user);
  return r;
}

// Session 1 sends without self, so only b and c hear "message". Session 3 joined with self, so its
// "typing" reaches c as well as a and b. That gives b and c two frames each and a one.
TEST(Registry, BroadcastReachesOthersButNotTheSenderUnlessSelf) {
  Registry registry;
  auto a = sink(), b = sink(), c = sink();
  deliver(registry.join(join_of(1, a, "ua")));
  deliver(registry.join(join_of(2, b, "ub")));
  deliver(registry.join(join_of(3, c, "uc", /*self=*/true)));
  a->take(), b->take(), c->take();

  deliver(registry.broadcast(k_topic, 1, "message", json{{"message_id", "m1"}}));
  deliver(registry.broadcast(k_topic, 3, "typing", json{{"user_id", "uc"}}));

  EXPECT_EQ(a->events(), std::vector<std::string>{"broadcast"});
  EXPECT_EQ(b->events(), (std::vector<std::string>{"broadcast", "broadcast"}));
  EXPECT_EQ(c->events(), (std::vector<std::string>{"broadcast", "broadcast"}));
  // A broadcast frame carries no join_ref, and its payload wraps the event and the user payload
  // under type broadcast.
  const Frame& first = b->frames[0];
  EXPECT_EQ(first.join_ref, std::nullopt);
  EXPECT_EQ(first.payload, json::parse(R"({"type":"broadcast","event":"message","payload":{"message_id":"m1"}})"));
}

// A sender of std::nullopt marks a service notice, which only members of that topic hear.
// Broadcasting to a topic with no members returns an empty result.
TEST(Registry, ServiceNoticesHaveNoSenderAndOtherTopicsHearNothing) {
  Registry registry;
  auto inbox = sink(), elsewhere = sink();
  deliver(registry.join(join_of(1, inbox, "u1", false, "realtime:inbox:user:u1")));
  deliver(registry.join(join_of(2, elsewhere, "u2", false, "realtime:inbox:user:u2")));
  inbox->take(), elsewhere->take();
  deliver(registry.broadcast("realtime:inbox:user:u1", std::nullopt, "inbox", json{{"type", "friend_request"}}));
  EXPECT_EQ(inbox->events(), std::vector<std::string>{"broadcast"});
  EXPECT_TRUE(elsewhere->frames.empty());
  EXPECT_TRUE(registry.broadcast("realtime:nobody", std::nullopt, "inbox", json::object()).empty());
}

// A join is answered with presence_state tagged with the joiner's join_ref, here "j2", and it
// lists the entries tracked before the join.
TEST(Registry, JoinAnswersTheCurrentPresenceState) {
  Registry registry;
  auto a = sink(), b = sink();
  deliver(registry.join(join_of(1, a, "ua")));
  deliver(registry.track(1, k_topic, json{{"user_id", "ua"}}));
  deliver(registry.join(join_of(2, b, "ub")));
  ASSERT_EQ(b->events(), std::vector<std::string>{"presence_state"});
  const Frame& state = b->frames[0];
  EXPECT_EQ(state.join_ref, "j2");
  ASSERT_TRUE(state.payload.contains("ua"));
  EXPECT_EQ(state.payload["ua"]["metas"].size(), 1u);
  EXPECT_EQ(state.payload["ua"]["metas"][0]["user_id"], "ua");
}

// The meta's user_id comes from the session's user, "ua", and overrides the "someone-else" sent in
// track. Other fields such as status pass through, and every meta gets a string phx_ref.
TEST(Registry, TrackDiffsReachEveryMemberAndCarryTheAuthenticatedUser) {
  Registry registry;
  auto a = sink(), b = sink();
  deliver(registry.join(join_of(1, a, "ua")));
  deliver(registry.join(join_of(2, b, "ub")));
  a->take(), b->take();
  deliver(registry.track(1, k_topic, json{{"user_id", "someone-else"}, {"status", "online"}}));
  for (auto* s : {a.get(), b.get()}) {
    ASSERT_EQ(s->events(), std::vector<std::string>{"presence_diff"});
    const json& diff = s->frames[0].payload;
    EXPECT_EQ(diff["leaves"], json::object());
    const json& meta = diff["joins"]["ua"]["metas"][0];
    EXPECT_EQ(meta["user_id"], "ua");
    EXPECT_EQ(meta["status"], "online");
    EXPECT_TRUE(meta["phx_ref"].is_string());
  }
}

// Tracking the same session again first sends a leave for the old meta. It then sends a join whose
// phx_ref_prev names the old phx_ref, leaving one meta under the key rather than two.
TEST(Registry, RetrackingReplacesTheEntry) {
  Registry registry;
  auto a = sink();
  deliver(registry.join(join_of(1, a, "ua")));
  deliver(registry.track(1, k_topic, json{{"v", 1}}));
  const std::string first_ref = a->frames.back().payload["joins"]["ua"]["metas"][0]["phx_ref"];
  a->take();
  deliver(registry.track(1, k_topic, json{{"v", 2}}));
  ASSERT_EQ(a->events(), (std::vector<std::string>{"presence_diff", "presence_diff"}));
  EXPECT_EQ(a->frames[0].payload["leaves"]["ua"]["metas"][0]["phx_ref"], first_ref);
  EXPECT_EQ(a->frames[1].payload["joins"]["ua"]["metas"][0]["phx_ref_prev"], first_ref);
  EXPECT_EQ(a->frames[1].payload["joins"]["ua"]["metas"][0]["v"], 2);
  EXPECT_EQ(registry.presence_state(k_topic)["ua"]["metas"].size(), 1u);
}

// Each change of a key carries all of the key's entries (see Registry::key_changed): a client can
// rebuild the key from the diff alone.
TEST(Registry, OneUserOnTwoSocketsIsTwoMetasUnderOneKeyUntilBothLeave) {
  Registry registry;
  auto first = sink(), second = sink(), watcher = sink();
  deliver(registry.join(join_of(1, first, "u1")));
  deliver(registry.join(join_of(2, second, "u1")));
  deliver(registry.join(join_of(3, watcher, "u2")));
  deliver(registry.track(1, k_topic, json::object()));
  watcher->take();
  deliver(registry.track(2, k_topic, json::object()));
  ASSERT_EQ(watcher->events(), std::vector<std::string>{"presence_diff"});
  EXPECT_EQ(watcher->frames[0].payload["joins"]["u1"]["metas"].size(), 2u);
  EXPECT_EQ(registry.presence_state(k_topic)["u1"]["metas"].size(), 2u);

  watcher->take();
  // Closing session 1 first reports both of u1's metas as leaving and then the remaining one as
  // joining, so the watcher replaces the key wholesale.
  deliver(registry.leave_all(1));  // the first socket closes
  ASSERT_EQ(watcher->events(), (std::vector<std::string>{"presence_diff", "presence_diff"}));
  EXPECT_EQ(watcher->frames[0].payload["leaves"]["u1"]["metas"].size(), 2u);
  EXPECT_EQ(watcher->frames[1].payload["joins"]["u1"]["metas"].size(), 1u);
  EXPECT_EQ(registry.presence_state(k_topic)["u1"]["metas"].size(), 1u);

  watcher->take();
  deliver(registry.untrack(2, k_topic));
  ASSERT_EQ(watcher->events(), std::vector<std::string>{"presence_diff"});
  EXPECT_EQ(watcher->frames[0].payload["leaves"]["u1"]["metas"].size(), 1u);
  EXPECT_FALSE(registry.presence_state(k_topic).contains("u1"));
}

// Each topic sends its own diff when session 1 closes, so other hears two. Session 1 is then in no
// topic, and the broadcast from other returns nothing because other is the only member left and
// self is false.
TEST(Registry, AClosedSocketLeavesEveryTopicAndUntracksEverywhere) {
  Registry registry;
  auto closing = sink(), other = sink();
  for (const char* topic : {"realtime:presence:platform", "realtime:chat:dm:c1"}) {
    deliver(registry.join(join_of(1, closing, "u1", false, topic)));
    deliver(registry.join(join_of(2, other, "u2", false, topic)));
    deliver(registry.track(1, topic, json::object()));
  }
  other->take();
  deliver(registry.leave_all(1));
  EXPECT_EQ(other->events(), (std::vector<std::string>{"presence_diff", "presence_diff"}));
  EXPECT_EQ(registry.topic_count(1), 0u);
  EXPECT_EQ(registry.member_count("realtime:chat:dm:c1"), 1u);
  EXPECT_TRUE(registry.broadcast("realtime:chat:dm:c1", 2, "message", json::object()).empty());
}

// A second join by the same session on the same topic replaces the first. The join_ref becomes
// "j9" and the member count stays at two, while the presence tracked under the earlier join
// leaves.
TEST(Registry, RejoiningReplacesTheEarlierJoin) {
  Registry registry;
  auto a = sink(), b = sink();
  deliver(registry.join(join_of(1, a, "u1")));
  deliver(registry.join(join_of(2, b, "u2")));
  deliver(registry.track(1, k_topic, json::object()));
  b->take();
  auto again = join_of(1, a, "u1");
  again.join_ref = "j9";
  deliver(registry.join(again));
  EXPECT_EQ(registry.join_ref_of(1, k_topic), "j9");
  EXPECT_EQ(registry.member_count(k_topic), 2u);
  EXPECT_EQ(b->events(), std::vector<std::string>{"presence_diff"});  // the old entry left
  EXPECT_FALSE(registry.presence_state(k_topic).contains("u1"));
}

// After gone is destroyed, broadcasting from session 2 yields nothing. The destroyed sink is
// skipped, and session 2 is excluded because self is false.
TEST(Registry, GoneSocketsAreSkipped) {
  Registry registry;
  auto a = sink();
  {
    auto gone = sink();
    deliver(registry.join(join_of(1, gone, "u1")));
  }
  deliver(registry.join(join_of(2, a, "u2")));
  EXPECT_TRUE(registry.broadcast(k_topic, 2, "x", json::object()).empty());
}

// With an empty presence_key, the tracked entry is listed under the user id.
TEST(Registry, EmptyPresenceKeyFallsBackToTheUser) {
  Registry registry;
  auto a = sink();
  auto request = join_of(1, a, "u1");
  request.presence_key.clear();
  deliver(registry.join(request));
  deliver(registry.track(1, k_topic, json::object()));
  EXPECT_TRUE(registry.presence_state(k_topic).contains("u1"));
}

}  // namespace

// The service taking a topic away: from one user's sockets (a member who left the guild) or from everyone
// (a deleted channel). Each removed socket hears phx_close under its own join_ref; those who stay see the
// removed presence leave and go on hearing broadcasts.
TEST(Registry, RemovingAUserOrEveryoneClosesTheTopicForThem) {
  const std::string topic = "realtime:chat:channel:c1";
  Registry registry;
  auto a1 = sink(), a2 = sink(), b = sink(), a_elsewhere = sink();
  deliver(registry.join(join_of(1, a1, "ua", false, topic)));
  deliver(registry.join(join_of(2, a2, "ua", false, topic)));
  deliver(registry.join(join_of(3, b, "ub", false, topic)));
  deliver(registry.join(join_of(4, a_elsewhere, "ua", false, "realtime:chat:channel:c2")));
  deliver(registry.track(1, topic, json::object()));
  a1->take(), a2->take(), b->take(), a_elsewhere->take();
  // removals() is read before remove so the test can check that removing bumps the counter.
  const auto removals = registry.removals();

  // Removing by user closes the topic for both of ua's sessions and sends b a leave for ua.
  // Session 4, on another topic, stays joined.
  deliver(registry.remove(topic, std::string("ua")));
  EXPECT_GT(registry.removals(), removals);
  for (const auto& [who, to, join_ref] : {std::tuple{"a1", a1, "j1"}, std::tuple{"a2", a2, "j2"}}) {
    SCOPED_TRACE(who);
    ASSERT_EQ(to->events(), std::vector<std::string>{"phx_close"});
    EXPECT_EQ(to->frames[0].join_ref, join_ref);
    EXPECT_EQ(to->frames[0].topic, topic);
  }
  EXPECT_EQ(b->events(), std::vector<std::string>{"presence_diff"});
  EXPECT_TRUE(b->frames[0].payload["leaves"].contains("ua"));
  EXPECT_EQ(registry.member_count(topic), 1u);
  EXPECT_EQ(registry.topic_count(1), 0u);
  EXPECT_EQ(registry.topic_count(4), 1u) << "the user's other topics stay";
  a1->take(), a2->take(), b->take();

  deliver(registry.broadcast(topic, std::nullopt, "message", json::object()));
  EXPECT_EQ(b->events(), std::vector<std::string>{"broadcast"});
  EXPECT_TRUE(a1->frames.empty() && a2->frames.empty());
  b->take();

  // Removing with std::nullopt closes the topic for every remaining member. A topic with no
  // members yields an empty result.
  deliver(registry.remove(topic, std::nullopt));
  EXPECT_EQ(b->events(), std::vector<std::string>{"phx_close"});
  EXPECT_EQ(registry.member_count(topic), 0u);
  EXPECT_TRUE(registry.remove("realtime:chat:channel:none", std::nullopt).empty());
}
