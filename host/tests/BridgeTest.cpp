/*
 * Tests the bridge request path: argument decoding against typed specs, dispatch through the
 * command table, and the parsing and answering of raw request messages. A parameterised table
 * drives decodeArguments with the same spec lists the fuzz table registers. Each row checks either
 * the decoded object or the exact error text. The CommandTable tests record every Reply call in a
 * Dispatched object. They show that unknown names and bad arguments never run a command, and that
 * each dispatch yields one answer whether the command replies twice, never or later.
 */
#include "BridgeMessage.h"
#include "CommandTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace solva {
namespace {

// One decoding row. A non-null decoded means the row expects success; a null decoded means it
// expects rejection with exactly the error text.
struct ArgCase {
    const char* name;
    std::vector<ArgSpec> specs;
    const char* params; // JSON
    const char* decoded; // JSON of the decoded arguments, or nullptr when rejected
    const char* error;   // expected error text when rejected
};

class DecodeArguments : public testing::TestWithParam<ArgCase> {};

TEST_P(DecodeArguments, Table)
{
    const auto& c = GetParam();
    // The command name is always "cmd", which is why every expected error quotes it.
    const auto result = decodeArguments("cmd", c.specs, Json::parse(c.params));
    if (c.decoded) {
        // The decoder's error is streamed on failure so an unexpected rejection shows its reason.
        ASSERT_TRUE(result.args.has_value()) << result.error;
        EXPECT_EQ(*result.args, Json::parse(c.decoded));
    } else {
        EXPECT_FALSE(result.args.has_value());
        EXPECT_EQ(result.error, c.error);
    }
}

const std::vector<ArgSpec> kToken{{"token", ArgType::String}};
const std::vector<ArgSpec> kDisabled{{"disabled", ArgType::Boolean}};
// The third field set to true marks max_side as optional; the other specs are all required.
const std::vector<ArgSpec> kCapture{{"source_kind", ArgType::String}, {"source_id", ArgType::String}, {"max_side", ArgType::UInt32, true}};
const std::vector<ArgSpec> kExit{{"code", ArgType::Integer}};
const std::vector<ArgSpec> kNotify{{"options", ArgType::Object}};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeArguments, testing::Values(
    ArgCase{"no_args_null", {}, "null", "{}", nullptr},
    ArgCase{"no_args_extra_keys_ignored", {}, R"({"x":1})", "{}", nullptr},
    ArgCase{"string", kToken, R"({"token":"abc","other":1})", R"({"token":"abc"})", nullptr},
    ArgCase{"empty_string_is_a_string", kToken, R"({"token":""})", R"({"token":""})", nullptr},
    ArgCase{"missing", kToken, "{}", nullptr, "missing argument \"token\" for command \"cmd\""},
    ArgCase{"null_required", kToken, R"({"token":null})", nullptr, "missing argument \"token\" for command \"cmd\""},
    ArgCase{"number_for_string", kToken, R"({"token":5})", nullptr, "invalid argument \"token\" for command \"cmd\": expected a string"},
    ArgCase{"params_not_object", kToken, R"(["abc"])", nullptr, "invalid arguments for command \"cmd\": expected an object"},
    ArgCase{"string_for_boolean", kDisabled, R"({"disabled":"true"})", nullptr, "invalid argument \"disabled\" for command \"cmd\": expected a boolean"},
    ArgCase{"number_for_boolean", kDisabled, R"({"disabled":1})", nullptr, "invalid argument \"disabled\" for command \"cmd\": expected a boolean"},
    ArgCase{"boolean", kDisabled, R"({"disabled":false})", R"({"disabled":false})", nullptr},
    ArgCase{"optional_missing", kCapture, R"({"source_kind":"display","source_id":"display-0"})", R"({"source_kind":"display","source_id":"display-0"})", nullptr},
    ArgCase{"optional_null", kCapture, R"({"source_kind":"app","source_id":"7","max_side":null})", R"({"source_kind":"app","source_id":"7"})", nullptr},
    ArgCase{"uint32_whole_float", kCapture, R"({"source_kind":"a","source_id":"b","max_side":1920.0})", R"({"source_kind":"a","source_id":"b","max_side":1920})", nullptr},
    ArgCase{"uint32_max", kCapture, R"({"source_kind":"a","source_id":"b","max_side":4294967295})", R"({"source_kind":"a","source_id":"b","max_side":4294967295})", nullptr},
    ArgCase{"uint32_overflow", kCapture, R"({"source_kind":"a","source_id":"b","max_side":4294967296})", nullptr, "invalid argument \"max_side\" for command \"cmd\": expected an unsigned 32-bit integer"},
    ArgCase{"uint32_negative", kCapture, R"({"source_kind":"a","source_id":"b","max_side":-1})", nullptr, "invalid argument \"max_side\" for command \"cmd\": expected an unsigned 32-bit integer"},
    ArgCase{"uint32_fraction", kCapture, R"({"source_kind":"a","source_id":"b","max_side":1.5})", nullptr, "invalid argument \"max_side\" for command \"cmd\": expected an unsigned 32-bit integer"},
    ArgCase{"first_bad_key_named", kCapture, R"({"source_kind":1,"source_id":2})", nullptr, "invalid argument \"source_kind\" for command \"cmd\": expected a string"},
    ArgCase{"integer_negative", kExit, R"({"code":-3})", R"({"code":-3})", nullptr},
    ArgCase{"integer_too_large", kExit, R"({"code":2147483648})", nullptr, "invalid argument \"code\" for command \"cmd\": expected an integer"},
    ArgCase{"object", kNotify, R"({"options":{"title":"t"}})", R"({"options":{"title":"t"}})", nullptr},
    ArgCase{"array_for_object", kNotify, R"({"options":[]})", nullptr, "invalid argument \"options\" for command \"cmd\": expected an object"}),
    [](const auto& info) { return std::string(info.param.name); });

// Collects every answer passed to its Reply. The Reply captures this, so a stored copy must not be
// called after its Dispatched is gone.
struct Dispatched {
    std::vector<CommandResult> answers;
    CommandTable::Reply reply() { return [this](CommandResult r) { answers.push_back(std::move(r)); }; }
};

TEST(CommandTable, UnknownAndBadArgumentsNeverReachTheCommand)
{
    CommandTable table;
    int ran = 0;
    // ran counts handler runs; only the first case should reach the handler.
    table.addSync("save_refresh_token", kToken, [&](const Json& args) { ++ran; return CommandResult::success(args["token"]); });

    struct Case { const char* name; const char* params; bool ok; const char* text; };
    for (const Case& c : {
             // The case-changed name shows that command lookup is case-sensitive.
             Case{"save_refresh_token", R"({"token":"t"})", true, ""},
             Case{"Save_Refresh_Token", R"({"token":"t"})", false, "unknown command \"Save_Refresh_Token\""},
             Case{"publish_native_broadcast_tracks", "{}", false, "unknown command \"publish_native_broadcast_tracks\""},
             Case{"save_refresh_token", "{}", false, "missing argument \"token\" for command \"save_refresh_token\""},
             Case{"save_refresh_token", R"({"token":1})", false, "invalid argument \"token\" for command \"save_refresh_token\": expected a string"},
         }) {
        Dispatched d;
        table.dispatch(c.name, Json::parse(c.params), d.reply());
        // Every case, accepted or rejected, must produce exactly one answer.
        ASSERT_EQ(d.answers.size(), 1u) << c.name;
        EXPECT_EQ(d.answers[0].ok, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(d.answers[0].error, c.text);
        }
    }
    // The four rejected cases never ran the handler.
    EXPECT_EQ(ran, 1);
}

TEST(CommandTable, EveryRequestGetsExactlyOneAnswer)
{
    CommandTable table;
    CommandTable::Reply kept;
    // The second reply is discarded: only the value 1 arrives.
    table.add("twice", {}, [](const Json&, CommandTable::Reply reply) {
        reply(CommandResult::success(1));
        reply(CommandResult::success(2));
    });
    // A command that drops its Reply without calling it still yields one failure answer by the
    // time dispatch returns.
    table.add("dropped", {}, [](const Json&, CommandTable::Reply) {});
    // Keeping a copy of the Reply defers the answer; nothing arrives until the copy is called.
    table.add("later", {}, [&](const Json&, CommandTable::Reply reply) { kept = reply; });

    Dispatched twice, dropped, later;
    table.dispatch("twice", nullptr, twice.reply());
    table.dispatch("dropped", nullptr, dropped.reply());
    table.dispatch("later", nullptr, later.reply());
    ASSERT_EQ(twice.answers.size(), 1u);
    EXPECT_EQ(twice.answers[0].value, 1);
    ASSERT_EQ(dropped.answers.size(), 1u);
    EXPECT_FALSE(dropped.answers[0].ok);
    EXPECT_TRUE(later.answers.empty());
    // The late call delivers the answer. Resetting kept afterwards leaves the count at 1, so
    // releasing an already answered Reply adds nothing.
    kept(CommandResult::failure("source not found"));
    kept = nullptr;
    ASSERT_EQ(later.answers.size(), 1u);
    EXPECT_EQ(later.answers[0].error, "source not found");
}

TEST(CommandTable, AddingAgainReplacesTheCommand)
{
    CommandTable table;
    table.addSync("stop_source_capture", {}, [](const Json&) { return CommandResult::success(1); });
    // The second registration under the same name wins, so dispatch returns 2.
    table.addSync("stop_source_capture", {}, [](const Json&) { return CommandResult::success(2); });
    Dispatched d;
    table.dispatch("stop_source_capture", nullptr, d.reply());
    ASSERT_EQ(d.answers.size(), 1u);
    EXPECT_EQ(d.answers[0].value, 2);
}

TEST(BridgeMessage, ParsesRequestsAndNamesWhatIsWrong)
{
    struct Case { const char* payload; const char* id; const char* method; const char* params; const char* error; };
    for (const Case& c : {
             // String and number ids are kept as given. An id of -1 or an object becomes null. A
             // method of the wrong type is reported as missing but the id is kept, so the error
             // can still be addressed. A non-object payload or unparseable text gives the plain
             // "malformed request".
             Case{R"({"id":1,"method":"get_refresh_token"})", "1", "get_refresh_token", "null", ""},
             Case{R"({"id":"a7","method":"m","params":{"token":"x"}})", "\"a7\"", "m", R"({"token":"x"})", ""},
             Case{R"({"id":2,"method":5})", "2", "", "null", "malformed request: missing method"},
             Case{R"({"id":3})", "3", "", "null", "malformed request: missing method"},
             Case{R"({"method":"m"})", "null", "", "null", "malformed request: missing id"},
             Case{R"({"id":-1,"method":"m"})", "null", "", "null", "malformed request: missing id"},
             Case{R"({"id":{},"method":"m"})", "null", "", "null", "malformed request: missing id"},
             Case{"[1,2]", "null", "", "null", "malformed request"},
             Case{"{", "null", "", "null", "malformed request"},
         }) {
        const auto request = parseBridgeRequest(c.payload);
        EXPECT_EQ(request.id, Json::parse(c.id)) << c.payload;
        EXPECT_EQ(request.method, c.method) << c.payload;
        // Absent params compare equal to JSON null.
        EXPECT_EQ(request.params, Json::parse(c.params)) << c.payload;
        EXPECT_EQ(request.error, c.error) << c.payload;
    }
}

TEST(BridgeMessage, RepliesCarryIdAndEitherResultOrError)
{
    // A success reply carries "result" and no "error"; a failure reply carries "error" and no
    // "result".
    EXPECT_EQ(bridgeReply(4, CommandResult::success(nullptr)), Json::parse(R"({"id":4,"ok":true,"result":null})"));
    EXPECT_EQ(bridgeReply("k", CommandResult::success(Json::array({1}))), Json::parse(R"({"id":"k","ok":true,"result":[1]})"));
    EXPECT_EQ(bridgeReply(5, CommandResult::failure("no")), Json::parse(R"({"id":5,"ok":false,"error":"no"})"));
}

} // namespace
} // namespace solva
