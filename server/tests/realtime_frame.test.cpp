/*
 * Checks the realtime wire codec. decode_text reads a frame in the version-1 object shape or in
 * the version-2 five-element array shape, and decode_binary reads the binary push form into the
 * same Frame type. encode_text writes a Frame back in either shape. Malformed input must come back
 * as a Decoded with no frame and a non-empty error instead of throwing. OutFrame caches one
 * encoding per version, and parse_vsn, wire_topic and channel_name handle version choice and the
 * realtime: topic prefix.
 */
#include <gtest/gtest.h>

#include "realtime/frame.hpp"

using namespace solva::realtime;
using nlohmann::json;

namespace {

// Holds one well-formed wire string, the version it is read under and the Frame it must decode to.
// The instantiation's name generator turns name into the test's suffix, so name must be a valid
// gtest identifier.
struct TextCase {
  const char* name;
  Vsn vsn;
  const char* wire;
  Frame expected;
};

class DecodeText : public testing::TestWithParam<TextCase> {};

TEST_P(DecodeText, ReadsTheFrame) {
  const auto& c = GetParam();
  const Decoded decoded = decode_text(c.wire, c.vsn);
  // ASSERT ends the test when decoding fails, so the dereference below never runs on an empty
  // frame, and the streamed error explains the failure.
  ASSERT_TRUE(decoded.frame) << decoded.error;
  EXPECT_EQ(*decoded.frame, c.expected);
}

// The v1 cases show that field order in the object does not matter, since ref comes before
// join_ref. They also show that a missing join_ref decodes to std::nullopt, the same as a v2 null.
INSTANTIATE_TEST_SUITE_P(
    Frames, DecodeText,
    testing::Values(
        TextCase{"v2_join", Vsn::v2,
                 R"(["1","1","realtime:inbox:user:u1","phx_join",{"config":{"broadcast":{"ack":false,"self":false},"presence":{"key":"","enabled":false},"postgres_changes":[],"private":false},"access_token":"tok"}])",
                 Frame{"1", "1", "realtime:inbox:user:u1", "phx_join",
                       json::parse(R"({"config":{"broadcast":{"ack":false,"self":false},"presence":{"key":"","enabled":false},"postgres_changes":[],"private":false},"access_token":"tok"})")}},
        TextCase{"v2_heartbeat_without_join_ref", Vsn::v2, R"([null,"7","phoenix","heartbeat",{}])",
                 Frame{std::nullopt, "7", "phoenix", "heartbeat", json::object()}},
        TextCase{"v1_object", Vsn::v1,
                 R"({"topic":"realtime:presence:platform","event":"presence","payload":{"type":"presence","event":"track","payload":{"user_id":"u1"}},"ref":"3","join_ref":"2"})",
                 Frame{"2", "3", "realtime:presence:platform", "presence",
                       json::parse(R"({"type":"presence","event":"track","payload":{"user_id":"u1"}})")}},
        TextCase{"v1_without_join_ref", Vsn::v1, R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"9"})",
                 Frame{std::nullopt, "9", "phoenix", "heartbeat", json::object()}}),
    [](const auto& info) { return info.param.name; });

// Holds a wire string that must be refused under the given version. Only the refusal and the
// presence of a reason are checked, not the reason's wording.
struct BadCase {
  const char* name;
  Vsn vsn;
  const char* wire;
};

class RefuseText : public testing::TestWithParam<BadCase> {};

TEST_P(RefuseText, GivesAReason) {
  const Decoded decoded = decode_text(GetParam().wire, GetParam().vsn);
  EXPECT_FALSE(decoded.frame);
  EXPECT_FALSE(decoded.error.empty());
}

// Each case breaks one rule: unparsable or empty input, the other version's shape, a wrong element
// count, a non-string ref or topic, a missing event or payload, or a payload that is not an
// object.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RefuseText,
    testing::Values(BadCase{"not_json", Vsn::v2, "[1,2"}, BadCase{"empty", Vsn::v2, ""},
                    BadCase{"object_on_v2", Vsn::v2, R"({"topic":"t","event":"e","payload":{},"ref":"1"})"},
                    BadCase{"array_on_v1", Vsn::v1, R"([null,"1","phoenix","heartbeat",{}])"},
                    BadCase{"four_members", Vsn::v2, R"([null,"1","phoenix","heartbeat"])"},
                    BadCase{"numeric_ref", Vsn::v2, R"([null,1,"phoenix","heartbeat",{}])"},
                    BadCase{"topic_not_string", Vsn::v2, R"([null,"1",5,"heartbeat",{}])"},
                    BadCase{"event_missing", Vsn::v1, R"({"topic":"phoenix","payload":{},"ref":"1"})"},
                    BadCase{"payload_array", Vsn::v2, R"([null,"1","phoenix","heartbeat",[]])"},
                    BadCase{"payload_missing", Vsn::v1, R"({"topic":"phoenix","event":"heartbeat","ref":"1"})"}),
    [](const auto& info) { return info.param.name; });

// Builds raw binary input: each int in head is narrowed to char and appended as one byte, and then
// tail is appended verbatim.
std::string bytes(std::initializer_list<int> head, std::string_view tail) {
  std::string out;
  for (int b : head) out.push_back(static_cast<char>(b));
  out.append(tail);
  return out;
}

// Written by @supabase/realtime-js 2.109's serializer for
// channel.send({type:"broadcast", event:"message", payload:{message_id:"m1"}}) with join_ref "1", ref "2".
const std::string k_client_broadcast = bytes({3, 1, 1, 19, 7, 0, 1}, R"(12realtime:chat:dm:c1message{"message_id":"m1"})");

// A binary user broadcast is rewritten into the Frame a text client would send. The event becomes
// broadcast, and the payload wraps the original event and payload under the type, event and
// payload keys.
TEST(DecodeBinary, UserBroadcastPushBecomesTheTextForm) {
  const Decoded decoded = decode_binary(k_client_broadcast);
  ASSERT_TRUE(decoded.frame) << decoded.error;
  EXPECT_EQ(*decoded.frame, (Frame{"1", "2", "realtime:chat:dm:c1", "broadcast",
                                   json::parse(R"({"type":"broadcast","event":"message","payload":{"message_id":"m1"}})")}));
}

// In the binary form an empty join_ref or ref decodes to std::nullopt, matching a JSON null in the
// text forms.
TEST(DecodeBinary, EmptyRefsAreAbsent) {
  const Decoded decoded = decode_binary(bytes({3, 0, 0, 1, 1, 0, 1}, "te{}"));
  ASSERT_TRUE(decoded.frame) << decoded.error;
  EXPECT_FALSE(decoded.frame->join_ref);
  EXPECT_FALSE(decoded.frame->ref);
}

// The binary decoder refuses input too short for its header, declared lengths that run past the
// input, an unknown leading kind, payloads it will not read as JSON, and an empty topic.
TEST(DecodeBinary, RefusesMalformedShapes) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"unknown kind", bytes({4, 1, 1, 19, 7, 0, 1}, "12realtime:chat:dm:c1message{}")},
      {"short header", bytes({3, 1, 1}, "")},
      {"lengths past the end", bytes({3, 1, 1, 200, 7, 0, 1}, "12realtime:x")},
      {"raw payload", bytes({3, 0, 0, 1, 1, 0, 0}, "te\x01\x02")},
      {"payload not JSON", bytes({3, 0, 0, 1, 1, 0, 1}, "te{oops")},
      {"empty topic", bytes({3, 0, 0, 0, 1, 0, 1}, "e{}")},
  };
  for (const auto& [name, wire] : cases) {
    const Decoded decoded = decode_binary(wire);
    EXPECT_FALSE(decoded.frame) << name;
    EXPECT_FALSE(decoded.error.empty()) << name;
  }
}

// Output is compact JSON with object keys in sorted order. That is why status follows response in
// the expected payload and the v1 fields come out alphabetically. Absent refs are written as null
// in both shapes.
TEST(EncodeText, WritesEachVersionsShape) {
  const Frame reply{"1", "1", "realtime:presence:platform", "phx_reply",
                    json::parse(R"({"status":"ok","response":{"postgres_changes":[]}})")};
  EXPECT_EQ(encode_text(reply, Vsn::v2),
            R"(["1","1","realtime:presence:platform","phx_reply",{"response":{"postgres_changes":[]},"status":"ok"}])");
  EXPECT_EQ(encode_text(reply, Vsn::v1),
            R"({"event":"phx_reply","join_ref":"1","payload":{"response":{"postgres_changes":[]},"status":"ok"},"ref":"1","topic":"realtime:presence:platform"})");
  const Frame broadcast{std::nullopt, std::nullopt, "realtime:t", "broadcast", json::object()};
  EXPECT_EQ(encode_text(broadcast, Vsn::v2), R"([null,null,"realtime:t","broadcast",{}])");
}

// A topic taken from a binary frame can hold bytes that are not valid UTF-8. encode_text must
// still return, whereas nlohmann::json's default dump throws on such a string.
TEST(EncodeText, InvalidUtf8FromABinaryFrameDoesNotThrow) {
  const Frame frame{std::nullopt, std::nullopt, "realtime:\xff", "broadcast", json::object()};
  EXPECT_NO_THROW(encode_text(frame, Vsn::v2));
}

// Comparing addresses shows that repeated calls return the same cached string, so each version is
// encoded at most once per OutFrame. The v1 form writes the missing join_ref as null.
TEST(OutFrame, EncodesEachVersionOnce) {
  const OutFrame out(Frame{std::nullopt, "5", "phoenix", "phx_reply", json::object()});
  EXPECT_EQ(&out.text(Vsn::v2), &out.text(Vsn::v2));
  EXPECT_EQ(out.text(Vsn::v2), R"([null,"5","phoenix","phx_reply",{}])");
  EXPECT_EQ(out.text(Vsn::v1), R"({"event":"phx_reply","join_ref":null,"payload":{},"ref":"5","topic":"phoenix"})");
}

// A missing vsn means version 1, and an unknown version yields an empty optional.
TEST(Vsn, AcceptsBothVersionsAndDefaultsToTheFirst) {
  EXPECT_EQ(parse_vsn(std::nullopt), Vsn::v1);
  EXPECT_EQ(parse_vsn("1.0.0"), Vsn::v1);
  EXPECT_EQ(parse_vsn("2.0.0"), Vsn::v2);
  EXPECT_FALSE(parse_vsn("3.0.0"));
}

// wire_topic adds the realtime: prefix and channel_name strips it. channel_name returns nothing
// for a name that lacks the prefix.
TEST(Topics, NamesAndWireFormsRoundTrip) {
  EXPECT_EQ(wire_topic("chat:dm:c1"), "realtime:chat:dm:c1");
  EXPECT_EQ(channel_name("realtime:chat:dm:c1"), "chat:dm:c1");
  EXPECT_FALSE(channel_name("chat:dm:c1"));
}

}  // namespace
