/*
 * Drives the friends, direct-message and call-end routes through an in-process TestService: it
 * signs up accounts and calls endpoints with their access tokens. Each test checks status codes
 * and reply data, which pins down who sees what. The cases are refusals for unknown users, oneself
 * and duplicates; 404 for anyone outside a request or conversation; hiding that only changes the
 * hider's list; cursor paging of messages; and the single call record left when both sides report
 * a call's end. The ids helper turns any reply list into its ordered id strings, so lists compare
 * as plain vectors.
 */
#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "support/test_service.hpp"

namespace solva::testing {
namespace {

using http::Method;
using json = nlohmann::json;

// Collects the id field of each element in reply order, so comparing with an expected vector
// checks both which items came back and their order; an empty list gives an empty vector.
std::vector<std::string> ids(const json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item["id"]);
  return out;
}

TEST(Friends, RequestRefusalsCarryTheStatusesTheDialogMaps) {
  TestService service;
  auto ana = service.sign_up("ana");
  auto bia = service.sign_up("bia");
  auto caio = service.sign_up("caio");
  // One pending request from ana to bia is set up first, because both duplicate cases below depend
  // on it; ASSERT stops the test if it was not created.
  ASSERT_EQ(service.call(Method::post, "/api/v1/friends/requests", json{{"username", "bia"}}, ana.access).status, 201);
  // Each case holds a label, the sending account, the target username and the expected status; the
  // label is streamed on failure to name the case that broke.
  struct Case {
    const char* what;
    Account* from;
    std::string username;
    int status;
  } cases[] = {
      {"no such user", &ana, "nobody", 404},
      {"oneself", &ana, "ANA", 422},
      {"pending the same way", &ana, "bia", 409},
      {"pending the other way", &bia, "ana", 409},
  };
  // The oneself case sends ANA in capitals and still gets 422 rather than 404, so usernames match
  // without regard to case; the reverse-direction case shows a pending request blocks a new one
  // from either side.
  for (const auto& c : cases) {
    EXPECT_EQ(service.call(Method::post, "/api/v1/friends/requests", json{{"username", c.username}}, c.from->access).status,
              c.status)
        << c.what;
  }
  // Bia's incoming box holds exactly the one request from ana after the four refused attempts, so
  // refusals create nothing.
  auto incoming = service.call(Method::get, "/api/v1/friends/requests", std::nullopt, bia.access);
  ASSERT_EQ(incoming.data().size(), 1u);
  const std::string request_id = incoming.data()[0]["id"];
  EXPECT_EQ(incoming.data()[0]["from_user"]["id"], ana.id);
  // Without box the list is the caller's incoming requests; box=outgoing lists what the caller
  // sent, and an unknown box value is 422 rather than an empty list.
  EXPECT_EQ(service.call(Method::get, "/api/v1/friends/requests?box=outgoing", std::nullopt, ana.access).data().size(), 1u);
  EXPECT_EQ(service.call(Method::get, "/api/v1/friends/requests?box=sideways", std::nullopt, ana.access).status, 422);

  // Only the recipient accepts or declines, only the sender cancels; to anyone else it does not exist.
  EXPECT_EQ(service.call(Method::post, "/api/v1/friends/requests/" + request_id + "/accept", std::nullopt, ana.access).status, 404);
  EXPECT_EQ(service.call(Method::post, "/api/v1/friends/requests/" + request_id + "/accept", std::nullopt, caio.access).status, 404);
  // Bia is the recipient, so the sender-only DELETE is 404 for her even though she is allowed to
  // accept.
  EXPECT_EQ(service.call(Method::del, "/api/v1/friends/requests/" + request_id, std::nullopt, bia.access).status, 404);
  EXPECT_EQ(service.call(Method::post, "/api/v1/friends/requests/" + request_id + "/accept", std::nullopt, bia.access).status, 200);

  // After acceptance ana's friend list holds exactly bia.
  EXPECT_EQ(ids(service.call(Method::get, "/api/v1/friends", std::nullopt, ana.access).data()), std::vector<std::string>{bia.id});
  // Once the two are friends, a new request is 409, the same as while one was pending.
  EXPECT_EQ(service.call(Method::post, "/api/v1/friends/requests", json{{"username", "bia"}}, ana.access).status, 409);
  // Removal is 204 and ends the friendship for both sides, as bia's empty list shows; a second
  // removal finds nothing and is 404.
  EXPECT_EQ(service.call(Method::del, "/api/v1/friends/" + bia.id, std::nullopt, ana.access).status, 204);
  EXPECT_TRUE(service.call(Method::get, "/api/v1/friends", std::nullopt, bia.access).data().empty());
  EXPECT_EQ(service.call(Method::del, "/api/v1/friends/" + bia.id, std::nullopt, ana.access).status, 404);
}

TEST(Friends, DeclineAndCancelEndARequest) {
  TestService service;
  auto ana = service.sign_up("ana");
  auto bia = service.sign_up("bia");
  // Runs once with the recipient declining and once with the sender cancelling, on the same pair;
  // the second send returns 201 only because the first request ended.
  for (const bool decline : {true, false}) {
    auto sent = service.call(Method::post, "/api/v1/friends/requests", json{{"username", "bia"}}, ana.access);
    ASSERT_EQ(sent.status, 201);
    const std::string id = sent.data()["id"];
    // Decline is a POST by the recipient and cancel is a DELETE by the sender; both answer 204.
    auto ended = decline ? service.call(Method::post, "/api/v1/friends/requests/" + id + "/decline", std::nullopt, bia.access)
                         : service.call(Method::del, "/api/v1/friends/requests/" + id, std::nullopt, ana.access);
    EXPECT_EQ(ended.status, 204);
    EXPECT_TRUE(service.call(Method::get, "/api/v1/friends/requests", std::nullopt, bia.access).data().empty());
  }
}

TEST(DirectMessages, OnlyParticipantsSeeAConversation) {
  TestService service;
  auto ana = service.sign_up("ana");
  auto bia = service.sign_up("bia");
  auto eve = service.sign_up("eve");
  // Opening a conversation with an unknown username is 404 and with oneself is 422, matching the
  // friend-request refusals.
  EXPECT_EQ(service.call(Method::post, "/api/v1/dms", json{{"username", "nobody"}}, ana.access).status, 404);
  EXPECT_EQ(service.call(Method::post, "/api/v1/dms", json{{"username", "ana"}}, ana.access).status, 422);
  auto opened = service.call(Method::post, "/api/v1/dms", json{{"username", "bia"}}, ana.access);
  ASSERT_EQ(opened.status, 201);
  const std::string id = opened.data()["id"];
  // other_user in the reply is the peer, not the caller.
  EXPECT_EQ(opened.data()["other_user"]["id"], bia.id);
  // Opening again, from either side, gives the same conversation.
  EXPECT_EQ(service.call(Method::post, "/api/v1/dms", json{{"username", "Ana"}}, bia.access).data()["id"], id);

  // Eve tries every route under this conversation below: reading, posting, hiding and unhiding.
  const std::string base = "/api/v1/dms/" + id;
  struct Case {
    Method method;
    std::string path;
    std::optional<json> body;
  } outsider_calls[] = {{Method::get, base + "/messages", std::nullopt},
                        {Method::post, base + "/messages", json{{"body", "hi"}}},
                        {Method::put, base + "/hidden", std::nullopt},
                        {Method::del, base + "/hidden", std::nullopt}};
  // Eve is signed up but is not a participant; every route answers 404, not 403, so an outsider
  // cannot tell the conversation exists. The path is streamed to name the failing route.
  for (const auto& c : outsider_calls) {
    EXPECT_EQ(service.call(c.method, c.path, c.body, eve.access).status, 404) << c.path;
  }
  // Conversations she is not part of never show up in her own list.
  EXPECT_TRUE(service.call(Method::get, "/api/v1/dms", std::nullopt, eve.access).data().empty());
}

TEST(DirectMessages, HiddenConversationsComeBackWithANewMessage) {
  TestService service;
  auto ana = service.sign_up("ana");
  auto bia = service.sign_up("bia");
  const std::string id = service.call(Method::post, "/api/v1/dms", json{{"username", "bia"}}, ana.access).data()["id"];
  // Lists the given account's conversation ids in reply order.
  const auto list = [&](const Account& who) { return ids(service.call(Method::get, "/api/v1/dms", std::nullopt, who.access).data()); };
  // Only ana opened the conversation, yet it is already in bia's list before any message is sent.
  EXPECT_EQ(list(bia), std::vector<std::string>{id});
  EXPECT_EQ(service.call(Method::put, "/api/v1/dms/" + id + "/hidden", std::nullopt, bia.access).status, 204);
  EXPECT_TRUE(list(bia).empty());
  EXPECT_EQ(list(ana), std::vector<std::string>{id});  // hiding is the hider's own view

  // The body is sent with surrounding spaces and comes back trimmed to oi, authored by the sender.
  auto sent = service.call(Method::post, "/api/v1/dms/" + id + "/messages", json{{"body", "  oi  "}}, ana.access);
  ASSERT_EQ(sent.status, 201);
  EXPECT_EQ(sent.data()["body"], "oi");
  EXPECT_EQ(sent.data()["author"]["id"], ana.id);
  // A new message puts the conversation back into bia's list although she had hidden it.
  EXPECT_EQ(list(bia), std::vector<std::string>{id});

  // Hidden again, status unchecked, so the DELETE below can show that unhiding restores the
  // conversation without any message.
  service.call(Method::put, "/api/v1/dms/" + id + "/hidden", std::nullopt, bia.access);
  EXPECT_EQ(service.call(Method::del, "/api/v1/dms/" + id + "/hidden", std::nullopt, bia.access).status, 204);
  EXPECT_EQ(list(bia), std::vector<std::string>{id});
  // A body that is empty or trims to nothing is refused with 422.
  for (const char* body : {"", "   "}) {
    EXPECT_EQ(service.call(Method::post, "/api/v1/dms/" + id + "/messages", json{{"body", body}}, ana.access).status, 422);
  }
}

TEST(DirectMessages, CursorsPageForwardAndBackward) {
  TestService service;
  auto ana = service.sign_up("ana");
  service.sign_up("bia");
  const std::string id = service.call(Method::post, "/api/v1/dms", json{{"username", "bia"}}, ana.access).data()["id"];
  std::vector<std::string> sent;
  // Five messages with bodies 0 to 4; their ids are kept in sending order, and the checks below
  // index into sent.
  for (int i = 0; i < 5; ++i) {
    sent.push_back(service.call(Method::post, "/api/v1/dms/" + id + "/messages", json{{"body", std::to_string(i)}}, ana.access).data()["id"]);
  }
  const std::string base = "/api/v1/dms/" + id + "/messages";
  auto all = service.call(Method::get, base, std::nullopt, ana.access);
  // With no query all five come back oldest first, and prev_cursor is null because nothing older
  // exists.
  EXPECT_EQ(ids(all.data()), sent);
  EXPECT_TRUE(all.body["meta"]["prev_cursor"].is_null());

  // latest=true with limit=2 takes the newest two, still listed oldest first as sent[3], sent[4];
  // its prev_cursor leads to older messages.
  auto latest = service.call(Method::get, base + "?limit=2&latest=true", std::nullopt, ana.access);
  EXPECT_EQ(ids(latest.data()), (std::vector<std::string>{sent[3], sent[4]}));
  const std::string older = latest.body["meta"]["prev_cursor"];
  // The prev_cursor is passed through percent_decode into before; with limit=10 the page holds the
  // remaining sent[0] to sent[2], and since nothing older is left its prev_cursor is null.
  auto before = service.call(Method::get, base + "?before=" + http::percent_decode(older, false) + "&limit=10", std::nullopt, ana.access);
  EXPECT_EQ(ids(before.data()), (std::vector<std::string>{sent[0], sent[1], sent[2]}));
  EXPECT_TRUE(before.body["meta"]["prev_cursor"].is_null());

  // The client builds cursors itself: base64 of {"created_at":…,"id":…}.
  const json second = all.data()[1];
  // The cursor names sent[1] by its created_at and id, and cursor= returns messages after it, so
  // the page is sent[2] to sent[4].
  const std::string cursor = base64_encode(json{{"created_at", second["created_at"]}, {"id", second["id"]}}.dump());
  std::string escaped;
  // Base64 output can hold +, / and =, which carry meaning in a query string, so each is
  // percent-escaped and other characters pass through unchanged.
  for (char c : cursor) escaped += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  auto after = service.call(Method::get, base + "?cursor=" + escaped + "&limit=50", std::nullopt, ana.access);
  EXPECT_EQ(ids(after.data()), (std::vector<std::string>{sent[2], sent[3], sent[4]}));
  // A cursor that does not decode is 422, and so is a limit of 0.
  EXPECT_EQ(service.call(Method::get, base + "?cursor=not-a-cursor", std::nullopt, ana.access).status, 422);
  EXPECT_EQ(service.call(Method::get, base + "?limit=0", std::nullopt, ana.access).status, 422);
}

TEST(Calls, EndingWritesOneRecordAuthoredByTheCaller) {
  TestService service;
  auto ana = service.sign_up("ana");
  auto bia = service.sign_up("bia");
  const std::string id = service.call(Method::post, "/api/v1/dms", json{{"username", "bia"}}, ana.access).data()["id"];
  // Without media keys no token is issued, so the call is started the way the token route starts it.
  auto& app = service.application();
  // Records a call started by ana in this conversation with bia, as the token route would, so the
  // end reports below have a call to close.
  app.direct_messages().start_call(ana.id, {id, bia.id}, false);
  // The report names ana as initiator, a duration of 59 seconds and the outcome missed.
  const json report = {{"conversation_id", id}, {"initiator_user_id", ana.id}, {"duration_sec", 59}, {"outcome", "missed"}};
  // Both participants report the end and both get 200; bia reports first.
  EXPECT_EQ(service.call(Method::post, "/api/v1/livekit/dm-call/end", report, bia.access).status, 200);
  EXPECT_EQ(service.call(Method::post, "/api/v1/livekit/dm-call/end", report, ana.access).status, 200);
  auto messages = service.call(Method::get, "/api/v1/dms/" + id + "/messages", std::nullopt, ana.access).data();
  // The two reports leave exactly one message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["kind"], "call");
  // The call message's body is a JSON string holding only the duration and outcome from the
  // report.
  EXPECT_EQ(json::parse(messages[0]["body"].get<std::string>()), (json{{"duration_sec", 59}, {"outcome", "missed"}}));
  // The author is ana, the initiator, even though bia's report arrived first.
  EXPECT_EQ(messages[0]["author"]["id"], ana.id);
}

}  // namespace
}  // namespace solva::testing
