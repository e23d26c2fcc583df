/*
 * Tests Connection, the per-socket realtime protocol handler, by feeding it text or binary frames
 * and reading what reaches a recording sink. A fake World answers topic-access questions, and
 * verify turns token-<user> into a user id, so each join's outcome is known in advance. A Registry
 * in the fixture holds topic membership shared by all clients of a test. The results of on_text,
 * on_binary and on_close are handed to deliver before the sinks are read. Cases cover heartbeats,
 * join replies and refusals, both wire versions, broadcast and presence fan-out, leaving,
 * malformed input, the per-socket topic cap and a join racing a leave.
 */
#include <gtest/gtest.h>

#include "support/recording_sink.hpp"
#include "realtime/connection.hpp"

using namespace solva::realtime;
using solva::realtime::testing::RecordingSink;
using solva::realtime::testing::sink;
using nlohmann::json;

namespace {

// u1 and u2 share conversation dm1 (u1 also has many others); tokens are "token-<user>".
struct World : TopicAccess {
  // No user is a member of any channel, so channel topics are always refused with this World.
  bool is_channel_member(const std::string&, const std::string&) const override { return false; }
  bool is_conversation_participant(const std::string& user, const std::string& conversation) const override {
    // u1 is a participant of every conversation whose id starts with many, which lets the cap test
    // join many distinct topics.
    if (user == "u1" && conversation.starts_with("many")) return true;
    return conversation == "dm1" && (user == "u1" || user == "u2");
  }
};

// Accepts any token that begins with token- and returns the rest as the user id; everything else
// is refused.
std::optional<std::string> verify(std::string_view token) {
  if (token.substr(0, 6) != "token-") return std::nullopt;
  return std::string(token.substr(6));
}

// Wraps a Connection with its own recording sink. send passes each result through deliver, and
// texts drains the sink and encodes each frame in the given wire version, v2 by default.
struct Client {
  std::shared_ptr<RecordingSink> out = sink();
  Connection connection;
  Client(SessionId id, Vsn vsn, Registry& registry, const World& world)
      : connection(id, vsn, out, ConnectionDeps{registry, verify, world}) {}
  void send(std::string_view wire) { deliver(connection.on_text(wire)); }
  void send_binary(std::string_view wire) { deliver(connection.on_binary(wire)); }
  std::vector<std::string> texts(Vsn vsn = Vsn::v2) {
    std::vector<std::string> out_;
    for (const auto& f : out->take()) out_.push_back(encode_text(f, vsn));
    return out_;
  }
};

// One Registry and World serve every Client in a test, so a broadcast from one client can reach
// another's sink.
class RealtimeConnection : public ::testing::Test {
 protected:
  Registry registry;
  World world;
};

TEST_F(RealtimeConnection, HeartbeatIsAnswered) {
  Client c(1, Vsn::v2, registry, world);
  // The heartbeat's ref 5 is echoed in an ok reply with an empty response.
  c.send(R"([null,"5","phoenix","heartbeat",{}])");
  EXPECT_EQ(c.texts(), std::vector<std::string>{R"([null,"5","phoenix","phx_reply",{"response":{},"status":"ok"}])"});
}

TEST_F(RealtimeConnection, JoinIsAnsweredThenGivenPresenceState) {
  Client c(1, Vsn::v2, registry, world);
  // A successful join gives the ok reply, then a presence_state frame that keeps the join ref but
  // has a null ref.
  c.send(R"(["1","1","realtime:chat:dm:dm1","phx_join",{"config":{"broadcast":{"self":false}},"access_token":"token-u1"}])");
  EXPECT_EQ(c.texts(), (std::vector<std::string>{
                           R"(["1","1","realtime:chat:dm:dm1","phx_reply",{"response":{"postgres_changes":[]},"status":"ok"}])",
                           R"(["1",null,"realtime:chat:dm:dm1","presence_state",{}])"}));
}

TEST_F(RealtimeConnection, VersionOneClientsGetObjects) {
  Client c(1, Vsn::v1, registry, world);
  // A v1 client sends an object frame and gets an object back, with keys in sorted order.
  c.send(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"2","join_ref":null})");
  EXPECT_EQ(c.texts(Vsn::v1),
            std::vector<std::string>{R"({"event":"phx_reply","join_ref":null,"payload":{"response":{},"status":"ok"},"ref":"2","topic":"phoenix"})"});
}

TEST_F(RealtimeConnection, JoinsAreRefusedWithoutAValidTokenOrRight) {
  struct Case {
    const char* name;
    const char* wire;
    const char* reason;
  };
  const Case cases[] = {
      {"no token", R"(["1","1","realtime:chat:dm:dm1","phx_join",{"config":{}}])", "unauthorized: a valid realtime token is required"},
      {"bad token", R"(["1","1","realtime:chat:dm:dm1","phx_join",{"access_token":"forged"}])", "unauthorized: a valid realtime token is required"},
      {"not a participant", R"(["1","1","realtime:chat:dm:dm1","phx_join",{"access_token":"token-u3"}])", "unauthorized: not a participant of this conversation"},
      {"someone else's inbox", R"(["1","1","realtime:inbox:user:u2","phx_join",{"access_token":"token-u1"}])", "unauthorized: not your inbox"},
      {"no prefix", R"(["1","1","inbox:user:u1","phx_join",{"access_token":"token-u1"}])", "invalid topic"},
  };
  // A fresh Client per case, each on session 1; topic_count staying 0 shows a refused join leaves
  // nothing registered. The no prefix case lacks realtime: and is refused as an invalid topic.
  for (const auto& c : cases) {
    Client client(1, Vsn::v2, registry, world);
    client.send(c.wire);
    ASSERT_EQ(client.out->frames.size(), 1u) << c.name;
    const Frame& reply = client.out->frames[0];
    EXPECT_EQ(reply.event, "phx_reply") << c.name;
    EXPECT_EQ(reply.payload["status"], "error") << c.name;
    EXPECT_EQ(reply.payload["response"]["reason"], c.reason) << c.name;
    EXPECT_EQ(registry.topic_count(1), 0u) << c.name;
  }
}

TEST_F(RealtimeConnection, AnAccessTokenEventServesLaterJoins) {
  Client c(1, Vsn::v2, registry, world);
  // The access_token event stores the token with no reply, and the later join, which has no token
  // of its own, is accepted with it.
  c.send(R"([null,null,"realtime:inbox:user:u1","access_token",{"access_token":"token-u1"}])");
  EXPECT_TRUE(c.out->frames.empty());
  c.send(R"(["3","3","realtime:inbox:user:u1","phx_join",{"config":{}}])");
  EXPECT_EQ(c.out->frames.at(0).payload["status"], "ok");
}

TEST_F(RealtimeConnection, BroadcastGoesToTheOtherParticipantOnlyAndAckIsOptional) {
  Client a(1, Vsn::v2, registry, world), b(2, Vsn::v1, registry, world);
  // a asks for acks and not its own broadcasts; b is a v1 client joined without ack.
  a.send(R"(["1","1","realtime:chat:dm:dm1","phx_join",{"config":{"broadcast":{"ack":true,"self":false}},"access_token":"token-u1"}])");
  b.send(R"({"topic":"realtime:chat:dm:dm1","event":"phx_join","payload":{"config":{"broadcast":{"self":false}},"access_token":"token-u2"},"ref":"4","join_ref":"4"})");
  // Drains both sinks so the join replies do not count below.
  a.texts(), b.texts();

  // The binary push of realtime-js 2.x (kind 3).
  std::string push{3, 1, 1, 20, 7, 0, 1};
  push += R"(12realtime:chat:dm:dm1message{"message_id":"m1"})";
  // Since a joined with ack true, its push gets an ok reply; b receives the broadcast as a v1
  // object with null refs.
  a.send_binary(push);
  EXPECT_EQ(a.texts(), std::vector<std::string>{R"(["1","2","realtime:chat:dm:dm1","phx_reply",{"response":{},"status":"ok"}])"});
  EXPECT_EQ(b.texts(Vsn::v1),
            std::vector<std::string>{R"({"event":"broadcast","join_ref":null,"payload":{"event":"message","payload":{"message_id":"m1"},"type":"broadcast"},"ref":null,"topic":"realtime:chat:dm:dm1"})"});

  // b asked for no ack, so its broadcast gets no reply, and self false keeps it from returning to
  // b; a receives it as a v2 frame with null refs.
  b.send(R"({"topic":"realtime:chat:dm:dm1","event":"broadcast","payload":{"type":"broadcast","event":"typing","payload":{"user_id":"u2"}},"ref":"5","join_ref":"4"})");
  EXPECT_TRUE(b.out->frames.empty());  // no ack asked, no echo
  EXPECT_EQ(a.texts(), std::vector<std::string>{R"([null,null,"realtime:chat:dm:dm1","broadcast",{"event":"typing","payload":{"user_id":"u2"},"type":"broadcast"}])"});
}

TEST_F(RealtimeConnection, PresenceTrackIsAnsweredAndDiffed) {
  Client a(1, Vsn::v2, registry, world);
  a.send(R"(["1","1","realtime:presence:platform","phx_join",{"config":{"presence":{"key":"u1","enabled":true}},"access_token":"token-u1"}])");
  a.texts();
  // track replies ok, then sends a presence_diff whose joins map the presence key u1 to metas
  // holding the tracked payload.
  a.send(R"(["1","2","realtime:presence:platform","presence",{"type":"presence","event":"track","payload":{"user_id":"u1"}}])");
  ASSERT_EQ(a.out->events(), (std::vector<std::string>{"phx_reply", "presence_diff"}));
  EXPECT_EQ(a.out->frames[1].payload["joins"]["u1"]["metas"][0]["user_id"], "u1");
  a.out->take();
  // untrack likewise replies, then sends a diff with u1 under leaves.
  a.send(R"(["1","3","realtime:presence:platform","presence",{"type":"presence","event":"untrack"}])");
  ASSERT_EQ(a.out->events(), (std::vector<std::string>{"phx_reply", "presence_diff"}));
  EXPECT_TRUE(a.out->frames[1].payload["leaves"].contains("u1"));
}

TEST_F(RealtimeConnection, LeaveIsAnsweredThenClosed) {
  Client a(1, Vsn::v2, registry, world);
  a.send(R"(["1","1","realtime:inbox:user:u1","phx_join",{"access_token":"token-u1"}])");
  a.texts();
  // Leaving is answered ok and then phx_close, after which the socket holds no topics.
  a.send(R"(["1","2","realtime:inbox:user:u1","phx_leave",{}])");
  EXPECT_EQ(a.texts(), (std::vector<std::string>{R"(["1","2","realtime:inbox:user:u1","phx_reply",{"response":{},"status":"ok"}])",
                                                 R"(["1",null,"realtime:inbox:user:u1","phx_close",{}])"}));
  EXPECT_EQ(registry.topic_count(1), 0u);
}

TEST_F(RealtimeConnection, MessagesToAnUnjoinedTopicAreRefused) {
  Client a(1, Vsn::v2, registry, world);
  // A broadcast on a topic this socket never joined gets an error reply with reason unmatched
  // topic, carrying the frame's refs.
  a.send(R"(["1","2","realtime:chat:dm:dm1","broadcast",{"type":"broadcast","event":"message","payload":{}}])");
  EXPECT_EQ(a.texts(), std::vector<std::string>{R"(["1","2","realtime:chat:dm:dm1","phx_reply",{"response":{"reason":"unmatched topic"},"status":"error"}])"});
}

TEST_F(RealtimeConnection, MalformedFramesAreCountedAndNeverEndTheSession) {
  Client a(1, Vsn::v2, registry, world);
  a.send(R"(["1","1","realtime:chat:dm:dm1","phx_join",{"access_token":"token-u1"}])");
  a.texts();
  // Six bad inputs in all: unparsable text, an object with only a topic, an unknown event, an
  // unreadable binary frame, a broadcast without an event, and a presence message of unknown type.
  // Each adds one to malformed().
  const char* texts[] = {"garbage", R"({"topic":"phoenix"})", R"([null,"1","phoenix","unknown",{}])"};
  for (const char* wire : texts) a.send(wire);
  a.send_binary(std::string{9, 9, 9});
  a.send(R"(["1","9","realtime:chat:dm:dm1","broadcast",{"type":"broadcast"}])");
  a.send(R"(["1","10","realtime:chat:dm:dm1","presence",{"type":"nope"}])");
  EXPECT_EQ(a.connection.malformed(), 6u);
  // Afterwards a heartbeat is still answered ok and the one joined topic is kept.
  a.send(R"([null,"11","phoenix","heartbeat",{}])");
  EXPECT_EQ(a.out->frames.back().payload["status"], "ok");
  EXPECT_EQ(registry.topic_count(1), 1u);
}

TEST_F(RealtimeConnection, ClosingUntracksForTheOthers) {
  Client a(1, Vsn::v2, registry, world), b(2, Vsn::v2, registry, world);
  a.send(R"(["1","1","realtime:presence:platform","phx_join",{"config":{"presence":{"key":"u1"}},"access_token":"token-u1"}])");
  b.send(R"(["1","1","realtime:presence:platform","phx_join",{"config":{"presence":{"key":"u2"}},"access_token":"token-u2"}])");
  // Only a tracks presence; b's frames are then discarded so that only what a's close causes
  // remains.
  a.send(R"(["1","2","realtime:presence:platform","presence",{"type":"presence","event":"track","payload":{}}])");
  b.out->take();
  // Closing a's session sends b one presence_diff with u1 under leaves.
  deliver(a.connection.on_close());
  ASSERT_EQ(b.out->events(), std::vector<std::string>{"presence_diff"});
  EXPECT_TRUE(b.out->frames[0].payload["leaves"].contains("u1"));
}

TEST_F(RealtimeConnection, OneSocketHoldsABoundedNumberOfChannels) {
  Client a(1, Vsn::v2, registry, world);
  // Each join uses a different many<i> topic, which World allows for u1, and returns the status of
  // its first reply frame.
  auto join = [&](std::size_t i) {
    a.send(R"([")" + std::to_string(i) + R"(","1","realtime:chat:dm:many)" + std::to_string(i) +
           R"(","phx_join",{"access_token":"token-u1"}])");
    return a.out->take().at(0).payload["status"];
  };
  // k_max_topics_per_socket joins succeed; one more is refused and the count stays at the cap.
  for (std::size_t i = 0; i < k_max_topics_per_socket; ++i) ASSERT_EQ(join(i), "ok") << i;
  EXPECT_EQ(join(k_max_topics_per_socket), "error");
  EXPECT_EQ(registry.topic_count(1), k_max_topics_per_socket);
}

}  // namespace

// The user leaves the guild while its join is being checked: the check read the store before the leave
// committed, and the leave's removal ran before the join reached the registry. The join must not stand.
TEST(RealtimeConnectionRace, AJoinCheckedBeforeALeaveIsCheckedAgain) {
  Registry registry;
  // The first check removes u1 from the channel topic in the registry and answers true, as if a
  // leave committed during the check; any later check answers false.
  struct LeavesWhileChecked : TopicAccess {
    Registry& registry;
    mutable int checks = 0;
    explicit LeavesWhileChecked(Registry& r) : registry(r) {}
    bool is_channel_member(const std::string& user, const std::string& channel) const override {
      if (++checks > 1) return false;
      deliver(registry.remove("realtime:chat:channel:" + channel, user));
      return true;
    }
    bool is_conversation_participant(const std::string&, const std::string&) const override { return false; }
  } access(registry);
  auto out = sink();
  Connection connection(1, Vsn::v2, out, ConnectionDeps{registry, verify, access});
  deliver(connection.on_text(R"(["1","1","realtime:chat:channel:c1","phx_join",{"access_token":"token-u1"}])"));
  // Two checks mean the join was checked again after the removal; the second answer refuses it, so
  // the topic stays empty and the only frame is an error reply.
  EXPECT_EQ(access.checks, 2);
  EXPECT_EQ(registry.member_count("realtime:chat:channel:c1"), 0u);
  std::vector<std::string> texts;
  for (const auto& frame : out->take()) texts.push_back(encode_text(frame, Vsn::v2));
  EXPECT_EQ(texts, std::vector<std::string>{
                       R"(["1","1","realtime:chat:channel:c1","phx_reply",{"response":{"reason":"unauthorized: not a member of this channel"},"status":"error"}])"});
}
