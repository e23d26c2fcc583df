/*
 * Covers the realtime token, inbox notices, the limit on failed broadcast joins, billing plans,
 * body validation on the media routes and the HTTP broadcast fallback. Everything runs against an
 * in-process TestService whose clock is moved with advance. Some checks bypass HTTP through
 * application(): the hub verifies tokens and broadcasts, its registry joins a topic with a
 * recording sink, and billing sets a plan directly. Validation failures are read from
 * error.details, which maps each field name to an array of problem strings.
 */
#include <gtest/gtest.h>

#include "support/recording_sink.hpp"
#include "support/test_service.hpp"

namespace solva::testing {
namespace {

using http::Method;
using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(RealtimeToken, NamesTheUserAndExpiresAfterTenMinutes) {
  TestService service;
  auto ana = service.sign_up("ana");
  // Minting a realtime token needs only the caller's access token; the reply carries the token and
  // an expires_at that parse_time can read.
  auto reply = service.call(Method::post, "/api/v1/realtime/token", std::nullopt, ana.access);
  ASSERT_EQ(reply.status, 200);
  const std::string token = reply.data()["token"];
  EXPECT_TRUE(parse_time(reply.data()["expires_at"].get<std::string>()).has_value());
  auto& hub = service.application().hub();
  EXPECT_EQ(hub.verify_token(token), ana.id);
  // The API's own access token is not a realtime token.
  EXPECT_EQ(hub.verify_token(ana.access), std::nullopt);
  // Moving the clock to 10 minutes and 1 second after issue makes the same token fail
  // verification.
  service.advance(10min + 1s);
  EXPECT_EQ(hub.verify_token(token), std::nullopt);
  // Without an access token the mint route itself is 401.
  EXPECT_EQ(service.call(Method::post, "/api/v1/realtime/token").status, 401);
}

TEST(RealtimeToken, InboxNoticesFollowFriendRequests) {
  TestService service;
  auto ana = service.sign_up("ana");
  auto bia = service.sign_up("bia");
  auto inbox = std::make_shared<realtime::testing::RecordingSink>();
  auto& registry = service.application().hub().registry();
  // Joins bia's inbox topic straight in the registry with a sink that records frames, without a
  // socket or a realtime token.
  realtime::JoinRequest join;
  join.session = 1;
  join.sink = inbox;
  join.topic = "realtime:inbox:user:" + bia.id;
  join.join_ref = "1";
  join.user_id = bia.id;
  // deliver hands out the frames the join produced; take then clears them so only frames caused by
  // the friend request remain.
  realtime::deliver(registry.join(join));
  inbox->take();
  auto sent = service.call(Method::post, "/api/v1/friends/requests", json{{"username", "bia"}}, ana.access);
  // The request to bia pushes exactly one broadcast into her inbox, with type friend_request and
  // the new request's id.
  ASSERT_EQ(inbox->frames.size(), 1u);
  EXPECT_EQ(inbox->frames[0].payload,
            (json{{"type", "broadcast"}, {"event", "inbox"}, {"payload", {{"type", "friend_request"}, {"request_id", sent.data()["id"]}}}}));
}

TEST(Broadcasts, FailedJoinsAreLimitedPerUserForAMinute) {
  TestService service;
  auto guesser = service.sign_up("guesser");
  const auto join = [&](const std::string& code) {
    return service.call(Method::post, "/api/v1/broadcasts/join", json{{"invite_code", code}}, guesser.access).status;
  };
  // Ten different wrong codes each get 404; the eleventh try is 429 even though it repeats the
  // first code, so the limit counts failures, not distinct codes.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(join("AAAA000" + std::to_string(i)), 404);
  EXPECT_EQ(join("AAAA0000"), 429);
  // After 61 seconds the count no longer applies and a wrong code is 404 again.
  service.advance(61s);
  EXPECT_EQ(join("AAAA0000"), 404);
}

TEST(Billing, ThePlanDecidesThePremiumResolution) {
  TestService service;
  auto ana = service.sign_up("ana");
  const auto create = [&](const char* resolution) {
    return service.call(Method::post, "/api/v1/broadcasts", json{{"resolution", resolution}}, ana.access);
  };
  // On the default plan 1440p is 403 with code PLAN_REQUIRED, 1080p is accepted, and leaving
  // resolution out gives 720p.
  EXPECT_EQ(create("1440p").error_code(), "PLAN_REQUIRED");
  EXPECT_EQ(create("1440p").status, 403);
  EXPECT_EQ(create("1080p").status, 201);
  EXPECT_EQ(service.call(Method::post, "/api/v1/broadcasts", json::object(), ana.access).data()["resolution"], "720p");
  // Checkout is 503 BILLING_UNAVAILABLE here, so the plan is set through billing directly below.
  auto checkout = service.call(Method::post, "/api/v1/billing/checkout", json::object(), ana.access);
  EXPECT_EQ(checkout.status, 503);
  EXPECT_EQ(checkout.error_code(), "BILLING_UNAVAILABLE");

  // set_plan finds the account by its email.
  ASSERT_TRUE(service.application().billing().set_plan(ana.email, domain::Plan::premium).ok());
  auto me = service.call(Method::get, "/api/v1/billing/me", std::nullopt, ana.access).data();
  // billing/me reports the plan, whether 1440p broadcasting is allowed, and the premium price and
  // cycle as strings.
  EXPECT_EQ(me, (json{{"plan", "premium"}, {"can_broadcast_1440p", true}, {"premium_price", "19.90"}, {"premium_cycle", "MONTHLY"}}));
  EXPECT_EQ(create("1440p").status, 201);
  // An email that matches no account makes set_plan return an error of kind not_found.
  EXPECT_EQ(service.application().billing().set_plan("nobody@example.com", domain::Plan::premium).error().kind,
            ErrorKind::not_found);
}

// Bodies of the media, call and broadcast routes: each problem is a 422 naming its field and saying what is wrong.
TEST(MediaRoutes, RefuseBadBodiesFieldByField) {
  TestService service;
  auto ana = service.sign_up("ana");
  // Each case names the route, a body, the field expected in details and the single problem string
  // listed for it.
  struct Case {
    const char* what;
    std::string target;
    json body;
    std::string field;
    std::string problem;
  };
  // The two livekit routes reused across the cases.
  const std::string token = "/api/v1/livekit/token", end = "/api/v1/livekit/dm-call/end";
  const Case cases[] = {
      {"unknown purpose", token, {{"purpose", "party"}, {"room", "r"}}, "purpose", "Unknown purpose"},
      {"purpose not text", token, {{"purpose", 3}, {"room", "r"}}, "purpose", "purpose must be a string"},
      {"no purpose", token, {{"room", "r"}}, "purpose", "purpose is required"},
      {"no room", token, {{"purpose", "dm"}}, "room", "room is required"},
      {"initiate not boolean", token, {{"purpose", "dm"}, {"room", "r"}, {"initiate_call", "yes"}}, "initiate_call",
       "Must be true or false"},
      {"unknown outcome", end, {{"conversation_id", "c"}, {"outcome", "hung"}, {"duration_sec", 1}}, "outcome",
       "Outcome must be answered, missed or cancelled"},
      {"no outcome", end, {{"conversation_id", "c"}, {"duration_sec", 1}}, "outcome", "outcome is required"},
      {"negative duration", end, {{"conversation_id", "c"}, {"outcome", "missed"}, {"duration_sec", -1}}, "duration_sec",
       "Duration must be a whole number of seconds, 0 or more"},
      {"no conversation", end, {{"outcome", "missed"}, {"duration_sec", 1}}, "conversation_id",
       "conversation_id is required"},
      {"no invite code", "/api/v1/broadcasts/join", json::object(), "invite_code", "invite_code is required"},
      {"invite code not text", "/api/v1/broadcasts/join", {{"invite_code", 7}}, "invite_code",
       "invite_code must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = service.call(Method::post, c.target, c.body, ana.access);
    EXPECT_EQ(reply.status, 422) << reply.raw.body;
    // details[field] must be an array holding exactly the one problem; the raw body is printed on
    // failure.
    EXPECT_EQ(reply.body["error"]["details"][c.field], json::array({c.problem})) << reply.raw.body;
  }
  // Two problems at once are both reported.
  auto both = service.call(Method::post, end, json{{"outcome", "hung"}, {"duration_sec", 1}}, ana.access);
  // An unknown outcome and a missing conversation_id give two entries in details, so validation
  // continues past the first problem.
  EXPECT_EQ(both.body["error"]["details"].size(), 2u) << both.raw.body;
  // A body that does not parse as JSON is 400 rather than 422, since no fields can be checked.
  EXPECT_EQ(service.call_raw(Method::post, token, "{", ana.access).status, 400);
}

TEST(RealtimeFallback, NeedsAValidTokenAndAnOpenTopic) {
  TestService service;
  auto ana = service.sign_up("ana");
  const std::string token = service.call(Method::post, "/api/v1/realtime/token", std::nullopt, ana.access).data()["token"];
  auto& hub = service.application().hub();
  // The hub accepts a realtime token for the caller's own inbox topic, refuses another user's
  // inbox as forbidden, and refuses the API access token as unauthorized.
  EXPECT_TRUE(hub.broadcast(token, {{"inbox:user:" + ana.id, "inbox", json::object()}}).ok());
  EXPECT_EQ(hub.broadcast(token, {{"inbox:user:someone", "inbox", json::object()}}).error().kind, ErrorKind::forbidden);
  EXPECT_EQ(hub.broadcast(ana.access, {{"inbox:user:" + ana.id, "inbox", json::object()}}).error().kind,
            ErrorKind::unauthorized);
  // Over HTTP the public key comes first; the in-process service is built without one, so none is accepted.
  const auto post = [&](const std::string& body) {
    // Posts a raw body to the HTTP fallback with the realtime token and an apikey header.
    return service.call_raw(Method::post, "/realtime/v1/api/broadcast", body, token, {{"apikey", "anything"}}).status;
  };
  // A well-formed message is still 401, because no apikey is accepted by this service.
  EXPECT_EQ(post(R"({"messages":[{"topic":"presence:platform","event":"x","payload":{}}]})"), 401);
  // Each malformed body gets a 4xx answer, never a 5xx, whichever check refuses it first.
  for (const char* malformed : {"not json", R"({"messages":"nope"})", R"({"messages":[]})", R"({"messages":[{"topic":1}]})"}) {
    EXPECT_GE(post(malformed), 400) << malformed;
    EXPECT_LT(post(malformed), 500) << malformed;
  }
}

}  // namespace
}  // namespace solva::testing
