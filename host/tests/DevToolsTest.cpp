/*
 * Tests the two layers on the browser's DevTools pipe. DevToolsFramer splits a byte stream into
 * NUL-terminated messages under a size cap. DevToolsClient numbers outgoing commands, matches
 * answers to them by id and hands other messages to the event handler. A Recorder captures every
 * string the client writes, so the tests can read back the ids it chose.
 */
#include "DevToolsClient.h"
#include "DevToolsFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solva {
namespace {

TEST(DevToolsFramer, SplitsMessagesOnNulAcrossArbitraryChunks)
{
    // Two complete messages followed by a four-byte unterminated tail, {"c", which must stay
    // buffered.
    const std::string stream = std::string("{\"a\":1}") + '\0' + "{\"b\":2}" + '\0' + "{\"c\"";
    // Every way of cutting the stream in two yields the same two complete messages and keeps the tail.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // A fresh framer for each cut keeps buffered bytes from one cut out of the next.
        DevToolsFramer framer;
        auto first = framer.append(std::string_view(stream).substr(0, cut));
        auto second = framer.append(std::string_view(stream).substr(cut));
        first.insert(first.end(), second.begin(), second.end());
        ASSERT_EQ(first, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"})) << "cut at " << cut;
        EXPECT_EQ(framer.buffered(), 4u);
    }
}

TEST(DevToolsFramer, EmptyMessagesAndFraming)
{
    DevToolsFramer framer;
    // Two NULs yield two empty messages. frame appends the single NUL terminator.
    EXPECT_EQ(framer.append(std::string_view("\0\0", 2)), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(DevToolsFramer::frame("{}"), std::string("{}") + '\0');
}

TEST(DevToolsFramer, AnOversizedMessageFailsInsteadOfGrowingForever)
{
    // Cap of 1000: 600 bytes buffer fine, and the next 600 push past the cap. That marks the
    // framer failed and drops the buffer. Failure is sticky, so a later well-formed message yields
    // nothing.
    DevToolsFramer framer(1000);
    EXPECT_TRUE(framer.append(std::string(600, 'x')).empty());
    EXPECT_FALSE(framer.failed());
    EXPECT_TRUE(framer.append(std::string(600, 'x') + '\0').empty());
    EXPECT_TRUE(framer.failed());
    EXPECT_EQ(framer.buffered(), 0u);
    EXPECT_TRUE(framer.append(std::string_view("{}\0", 3)).empty());
}

struct Recorder {
    std::vector<std::string> written;
    // The lambda captures this. written is declared first, so it exists before client is built.
    DevToolsClient client{[this](std::string message) { written.push_back(std::move(message)); }};
};

TEST(DevToolsClient, AnswersReachTheirOwnCommandsInAnyOrder)
{
    Recorder r;
    std::vector<std::string> seen;
    r.client.send("Browser.getVersion", {}, {}, [&](const DevToolsAnswer& a) { seen.push_back("first:" + a.result.value("product", "")); });
    // An empty session id omits the sessionId key; "S1" adds it.
    r.client.send("Page.navigate", {{"url", "x"}}, "S1", [&](const DevToolsAnswer& a) { seen.push_back("second:" + a.error); });
    ASSERT_EQ(r.written.size(), 2u);
    const auto first = Json::parse(r.written[0]);
    const auto second = Json::parse(r.written[1]);
    EXPECT_EQ(first["method"], "Browser.getVersion");
    EXPECT_FALSE(first.contains("sessionId"));
    EXPECT_EQ(second["sessionId"], "S1");
    EXPECT_EQ(second["params"]["url"], "x");
    EXPECT_NE(first["id"], second["id"]);

    // Answers arrive in reverse order. The error's message text reaches the callback as a.error.
    Json answer2 = {{"id", second["id"]}, {"error", {{"code", -32000}, {"message", "Cannot navigate"}}}};
    Json answer1 = {{"id", first["id"]}, {"result", {{"product", "Chrome/156.0"}}}};
    EXPECT_TRUE(r.client.receive(answer2.dump()));
    EXPECT_TRUE(r.client.receive(answer1.dump()));
    EXPECT_EQ(seen, (std::vector<std::string>{"second:Cannot navigate", "first:Chrome/156.0"}));
    // A repeated answer finds no pending command and reaches nobody.
    EXPECT_FALSE(r.client.receive(answer1.dump()));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(r.client.pending(), 0u);
}

TEST(DevToolsClient, EventsCarryMethodParamsAndSession)
{
    Recorder r;
    std::vector<DevToolsEvent> events;
    r.client.onEvent([&](const DevToolsEvent& e) { events.push_back(e); });
    EXPECT_TRUE(r.client.receive(R"({"method":"Runtime.bindingCalled","params":{"payload":"p"},"sessionId":"S"})"));
    EXPECT_TRUE(r.client.receive(R"({"method":"Target.targetDestroyed"})"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].method, "Runtime.bindingCalled");
    EXPECT_EQ(events[0].params["payload"], "p");
    EXPECT_EQ(events[0].sessionId, "S");
    EXPECT_TRUE(events[1].params.is_object());
    EXPECT_TRUE(events[1].sessionId.empty());
}

TEST(DevToolsClient, MalformedMessagesAreRejectedWithoutSideEffects)
{
    Recorder r;
    int answers = 0, events = 0;
    r.client.onEvent([&](const DevToolsEvent&) { ++events; });
    r.client.send("X", {}, {}, [&](const DevToolsAnswer&) { ++answers; });
    // Rejected inputs: empty, non-JSON, non-object, an object with neither id nor method, a string
    // id, a fractional id, a non-string method and an unknown id.
    for (const char* bad : {"", "not json", "[]", "42", "{}", R"({"id":"1"})", R"({"id":1.5})", R"({"method":7})", R"({"id":99,"result":{}})"})
        EXPECT_FALSE(r.client.receive(bad)) << bad;
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(events, 0);
    // The real command is still waiting, untouched by the bad input.
    EXPECT_EQ(r.client.pending(), 1u);
}

TEST(DevToolsClient, ClosingFailsEveryPendingCommandOnce)
{
    Recorder r;
    std::vector<std::string> errors;
    for (int i = 0; i < 3; ++i)
        r.client.send("X", {}, {}, [&](const DevToolsAnswer& a) { errors.push_back(a.ok ? "ok" : a.error); });
    r.client.closed("pipe closed");
    // The second close finds nothing pending, so each callback fires once.
    r.client.closed("again");
    EXPECT_EQ(errors, (std::vector<std::string>(3, "pipe closed")));
}

} // namespace
} // namespace solva
