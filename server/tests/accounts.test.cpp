/*
 * Drives the account endpoints end to end through TestService, with each test building its own
 * service and signing users up through the API or the sign_up helper. The tests check status
 * codes, error codes and reply bodies for registration, sign-in, refresh-token rotation with reuse
 * detection, sign-out, token expiry, the bearer guard, the heartbeat-driven online flag and
 * profile edits. Time-dependent cases call advance instead of sleeping. The one exception is the
 * sign-out race, which runs real threads against a single service.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/test_service.hpp"

namespace solva::testing {
namespace {

using http::Method;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Builds a registration body; display_name defaults to "Someone" so cases that do not test it
// still send a valid one.
json sign_up_body(std::string email, std::string username, std::string password, std::string display = "Someone") {
  return {{"email", email}, {"username", username}, {"display_name", display}, {"password", password}};
}

TEST(Accounts, SignUpAnswersASessionAndTheUser) {
  TestService service;
  // The e-mail is sent with spaces around it and in mixed case; the reply below shows the spaces
  // are trimmed but the case is kept as typed.
  auto reply = service.call(Method::post, "/api/v1/auth/register",
                            sign_up_body("  Ana@Example.com ", "ana", "correct horse battery", "Ana Souza"));
  ASSERT_EQ(reply.status, 201) << reply.raw.body;
  const auto& data = reply.data();
  EXPECT_FALSE(data["access_token"].get<std::string>().empty());
  EXPECT_FALSE(data["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(data["user"]["username"], "ana");
  EXPECT_EQ(data["user"]["display_name"], "Ana Souza");
  EXPECT_EQ(data["user"]["email"], "Ana@Example.com");

  // The new access token must be accepted at once, and /me must name the same user id that
  // registration returned.
  auto me = service.call(Method::get, "/api/v1/auth/me", std::nullopt, data["access_token"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.data()["id"], data["user"]["id"]);
}

TEST(Accounts, SignUpRefusalsCarryTheTextsTheClientMaps) {
  TestService service;
  // Registers "taken" first so the first two cases can collide with its e-mail and username in
  // another letter case, which shows uniqueness ignores case.
  service.sign_up("taken");
  struct Case {
    const char* what;
    json body;
    std::string message;       // exact error.message
    std::string detail_field;  // a field expected in details, or empty
    std::string detail_text;   // its first message, when given
  };
  // Each case must fail with 422 and this exact error.message. When detail_field is set, details
  // must hold that key, and its first entry must equal detail_text when one is given. The length
  // cases sit on the limits: 7 password characters fail against a minimum of 8, and a 33-character
  // username or an 81-character display name fails.
  const Case cases[] = {
      {"e-mail taken, other case", sign_up_body("TAKEN@example.com", "fresh", "long enough pass"),
       "Email already registered", "", ""},
      {"username taken, other case", sign_up_body("fresh@example.com", "TaKeN", "long enough pass"),
       "Username already taken", "", ""},
      {"short password", sign_up_body("fresh@example.com", "fresh", "short"), "Validation failed", "password",
       "Password must be at least 8 characters"},
      {"seven characters", sign_up_body("fresh@example.com", "fresh", "1234567"), "Validation failed", "password",
       "Password must be at least 8 characters"},
      {"not an e-mail", sign_up_body("fresh", "fresh", "long enough pass"), "Validation failed", "email", ""},
      {"e-mail with space", sign_up_body("a b@example.com", "fresh", "long enough pass"), "Validation failed", "email",
       ""},
      {"username with space", sign_up_body("fresh@example.com", "two words", "long enough pass"), "Validation failed",
       "username", ""},
      {"username too long", sign_up_body("fresh@example.com", std::string(33, 'a'), "long enough pass"),
       "Validation failed", "username", ""},
      {"display name too long", sign_up_body("fresh@example.com", "fresh", "long enough pass", std::string(81, 'x')),
       "Validation failed", "display_name", ""},
      {"missing password", {{"email", "fresh@example.com"}, {"username", "fresh"}}, "Validation failed", "password",
       ""},
      {"password of the wrong type", {{"email", "fresh@example.com"}, {"username", "fresh"}, {"password", 12345678}},
       "Validation failed", "password", "password must be a string"},
  };
  // SCOPED_TRACE labels any failing expectation with the case name, since all cases share one loop
  // and one service.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = service.call(Method::post, "/api/v1/auth/register", c.body);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body["error"]["message"], c.message);
    if (!c.detail_field.empty()) {
      ASSERT_TRUE(reply.body["error"]["details"].contains(c.detail_field)) << reply.raw.body;
      if (!c.detail_text.empty()) {
        EXPECT_EQ(reply.body["error"]["details"][c.detail_field][0], c.detail_text);
      }
    }
  }
  // A display name of 80 characters (not bytes) is accepted.
  std::string eighty;
  // "ç" is two bytes in UTF-8, so eighty of them are 160 bytes; the 201 shows the 80 limit counts
  // characters, not bytes.
  for (int i = 0; i < 80; ++i) eighty += "ç";
  EXPECT_EQ(service.call(Method::post, "/api/v1/auth/register",
                         sign_up_body("wide@example.com", "wide", "long enough pass", eighty))
                .status,
            201);
}

TEST(Accounts, SignInChecksThePasswordAndTrimsTheEmail) {
  TestService service;
  // sign_up hands back the account's e-mail, password, id and tokens, which the cases below reuse.
  auto ana = service.sign_up("ana");
  struct Case {
    std::string email;
    std::string password;
    int status;
  };
  // Trimming and case-folding apply to the e-mail only, so a password with a leading space is a
  // different password. An unknown e-mail gets the same 401 as a wrong password.
  const Case cases[] = {
      {"ana@example.com", ana.password, 200},
      {"  ANA@example.com ", ana.password, 200},
      {"ana@example.com", "wrong password", 401},
      {"ana@example.com", " " + ana.password, 401},  // passwords are taken exactly as typed
      {"nobody@example.com", ana.password, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email + " / " + c.password);
    auto reply = service.call(Method::post, "/api/v1/auth/login", json{{"email", c.email}, {"password", c.password}});
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply.data()["user"]["id"], ana.id);
    } else {
      // Every refusal, whatever its cause, carries the single code invalid_credentials.
      EXPECT_EQ(reply.error_code(), "invalid_credentials");
    }
  }
}

TEST(Accounts, RefreshRotatesAndAReusedTokenRevokesTheSession) {
  TestService service;
  auto ana = service.sign_up("ana");
  auto refresh = [&](const std::string& token) {
    return service.call(Method::post, "/api/v1/auth/refresh", json{{"refresh_token", token}});
  };

  // A successful refresh issues a refresh token different from the one presented, plus a new
  // access token for the same user.
  auto first = refresh(ana.refresh);
  ASSERT_EQ(first.status, 200);
  std::string rotated = first.data()["refresh_token"];
  std::string access = first.data()["access_token"];
  EXPECT_NE(rotated, ana.refresh);
  EXPECT_EQ(first.data()["user"]["id"], ana.id);
  EXPECT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, access).status, 200);

  // The first token was rotated away; presenting it again means it leaked.
  auto reused = refresh(ana.refresh);
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(reused.error_code(), "refresh_token_reused");
  // The whole family is gone: the rotated token and the session's access tokens stop working.
  EXPECT_EQ(refresh(rotated).status, 401);
  EXPECT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, access).status, 401);
  // Even the access token issued at sign-up, before any refresh, is refused, so the revocation
  // covers every access token of that session.
  EXPECT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access).status, 401);

  // Other sessions of the same user are untouched.
  auto other = service.call(Method::post, "/api/v1/auth/login", json{{"email", ana.email}, {"password", ana.password}});
  // A fresh login starts a separate session whose refresh token still rotates normally.
  ASSERT_EQ(other.status, 200);
  EXPECT_EQ(refresh(other.data()["refresh_token"]).status, 200);

  // A string that is not a token at all is a plain 401.
  EXPECT_EQ(refresh("not-a-token").status, 401);
}

TEST(Accounts, SignOutRevokesTheSession) {
  TestService service;
  auto ana = service.sign_up("ana");
  // bia supplies a second, unrelated session to show that sign-out is scoped to one session.
  auto other = service.sign_up("bia");
  // Tokens that have just been accepted, as every token in use has.
  ASSERT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access).status, 200);
  ASSERT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, other.access).status, 200);
  // Sign-out takes the refresh token in the body, not a bearer header, and answers 204.
  EXPECT_EQ(service.call(Method::post, "/api/v1/auth/logout", json{{"refresh_token", ana.refresh}}).status, 204);
  EXPECT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, other.access).status, 200)
      << "other sessions go on";
  EXPECT_EQ(service.call(Method::post, "/api/v1/auth/refresh", json{{"refresh_token", ana.refresh}}).status, 401);
  EXPECT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access).status, 401);
  // Signing out twice, or with an unknown token, is harmless.
  EXPECT_EQ(service.call(Method::post, "/api/v1/auth/logout", json{{"refresh_token", ana.refresh}}).status, 204);
  EXPECT_EQ(service.call(Method::post, "/api/v1/auth/logout", json{{"refresh_token", "unknown"}}).status, 204);
}

// Requests of the session run on other threads while it signs out: none that starts after the sign-out has
// answered may still get through.
TEST(Accounts, SignOutStopsTheSessionOnEveryThreadAtOnce) {
  TestService service;
  // Five rounds, each with a new username, since usernames must be unique within one service.
  for (int round = 0; round < 5; ++round) {
    auto ana = service.sign_up("ana" + std::to_string(round));
    std::atomic<bool> signed_out = false;
    std::atomic<int> late_acceptances = 0;
    std::atomic<int> refusals_after = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&] {
        // Bounded: stops after a few refusals seen after the sign-out, or after many requests in all.
        for (int i = 0; i < 2000 && refusals_after < 40; ++i) {
          // The flag is read before the request is sent. If it is already true, the logout reply
          // had come back before this request began, so a 200 counts as a late acceptance. A
          // request that read false may get either status.
          const bool after = signed_out;
          int status = service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access).status;
          if (after && status == 200) ++late_acceptances;
          if (after && status == 401) ++refusals_after;
        }
      });
    }
    // Varies when the sign-out lands in the readers' run: round 0 signs out at once, round 4 after
    // 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    EXPECT_EQ(service.call(Method::post, "/api/v1/auth/logout", json{{"refresh_token", ana.refresh}}).status, 204);
    // Set only after the 204 arrives, so readers that see true started strictly after the sign-out
    // answered.
    signed_out = true;
    // Joining first makes the counters final. Each reader stops after 2000 requests, or once the
    // four together have counted 40 refusals after the sign-out, since refusals_after is shared.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(late_acceptances, 0) << "round " << round;
    EXPECT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access).status, 401);
  }
}

TEST(Accounts, TokensExpire) {
  TestService service;
  auto ana = service.sign_up("ana");
  // At 14 minutes the access token still works and at 16 it is refused as token_expired, so its
  // lifetime ends between those two points.
  service.advance(14min);
  EXPECT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access).status, 200);
  service.advance(2min);
  auto expired = service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.error_code(), "token_expired");
  // The refresh token outlives the access token, but not forever.
  auto renewed = service.call(Method::post, "/api/v1/auth/refresh", json{{"refresh_token", ana.refresh}});
  // This refresh, made 16 minutes in, succeeds, showing the refresh token outlives the access
  // token.
  ASSERT_EQ(renewed.status, 200);
  // 31 days later the rotated refresh token is refused with refresh_token_expired, a code distinct
  // from token_expired.
  service.advance(std::chrono::hours(24 * 31));
  EXPECT_EQ(service.call(Method::post, "/api/v1/auth/refresh", json{{"refresh_token", renewed.data()["refresh_token"]}})
                .error_code(),
            "refresh_token_expired");
}

TEST(Accounts, BearerGuardRefusesBadCredentials) {
  TestService service;
  auto ana = service.sign_up("ana");
  std::string tampered = ana.access;
  // Flips the middle character between 'a' and 'b', so the token keeps its length and form but
  // differs in one place.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'a' ? 'b' : 'a';
  // Each case pairs a label with the headers to send; the empty list sends no Authorization
  // header. A refresh token must not pass as an access token.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
      {"no header", {}},
      {"empty bearer", {{"authorization", "Bearer "}}},
      {"other scheme", {{"authorization", "Basic " + ana.access}}},
      {"tampered token", {{"authorization", "Bearer " + tampered}}},
      {"garbage", {{"authorization", "Bearer a.b.c"}}},
      {"refresh token as access token", {{"authorization", "Bearer " + ana.refresh}}},
  };
  for (const auto& [what, headers] : cases) {
    SCOPED_TRACE(what);
    // call_raw is used so each case's Authorization header goes out exactly as written in the
    // table.
    auto reply = service.call_raw(Method::post, "/api/v1/auth/heartbeat", "", "", headers);
    EXPECT_EQ(reply.status, 401);
    EXPECT_TRUE(reply.body["error"]["code"].is_string());
    // Every refusal must carry a string error code and the WWW-Authenticate: Bearer challenge.
    EXPECT_EQ(reply.raw.header("WWW-Authenticate"), "Bearer");
  }
  // The scheme written in lower case is still accepted, so the scheme name is matched without
  // regard to case.
  EXPECT_EQ(service.call_raw(Method::post, "/api/v1/auth/heartbeat", "", "", {{"authorization", "bearer " + ana.access}})
                .status,
            204);
}

TEST(Accounts, HeartbeatDrivesTheOnlineFlag) {
  TestService service;
  auto ana = service.sign_up("ana");
  // Reads the online flag from /me; it starts false because no heartbeat has been sent since
  // sign-up.
  auto online = [&] { return service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access).data()["online"]; };
  EXPECT_EQ(online(), false);
  EXPECT_EQ(service.call(Method::post, "/api/v1/auth/heartbeat", std::nullopt, ana.access).status, 204);
  EXPECT_EQ(online(), true);
  // Still online 44 s after the heartbeat and offline at 46 s, so the presence window ends between
  // those points.
  service.advance(44s);
  EXPECT_EQ(online(), true);
  service.advance(2s);
  EXPECT_EQ(online(), false);
}

TEST(Accounts, ProfileChangesTheDisplayName) {
  TestService service;
  auto ana = service.sign_up("ana");
  struct Case {
    json body;
    int status;
    std::string stored;
  };
  // Cases run in order against one account, so each failing case checks that the name from the
  // last success is left untouched. The first case shows trimming; blank, 81 characters, a number
  // and a missing field are all 422; exactly 80 is accepted.
  const Case cases[] = {
      {{{"display_name", "  Ana Clara  "}}, 200, "Ana Clara"},
      {{{"display_name", "   "}}, 422, "Ana Clara"},
      {{{"display_name", std::string(81, 'x')}}, 422, "Ana Clara"},
      {{{"display_name", 5}}, 422, "Ana Clara"},
      {json::object(), 422, "Ana Clara"},
      {{{"display_name", std::string(80, 'x')}}, 200, std::string(80, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto reply = service.call(Method::patch, "/api/v1/auth/profile", c.body, ana.access);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply.data()["display_name"], c.stored);
    }
    // /me is read after every case to confirm what is stored, not just what the reply claimed.
    EXPECT_EQ(service.call(Method::get, "/api/v1/auth/me", std::nullopt, ana.access).data()["display_name"], c.stored);
  }
  // With no token the edit is refused with 401, whatever the body holds.
  EXPECT_EQ(service.call(Method::patch, "/api/v1/auth/profile", json{{"display_name", "X"}}).status, 401);
}

}  // namespace
}  // namespace solva::testing
