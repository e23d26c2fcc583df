/*
 * Drives the whole HTTP service through TestService. The tests check that bad input gets the right
 * status, that arbitrary text is stored and returned unchanged, and that data and sessions survive
 * a restart. The fixture signs up an owner, creates a guild, takes the id of the first channel
 * listed for it, and lists every JSON-body route with a valid body. Each test can then break one
 * field, or the whole body, at a time.
 */
#include <gtest/gtest.h>

#include "support/test_service.hpp"

namespace solva::testing {
namespace {

using http::Method;
using json = nlohmann::json;

// Every route that reads a JSON body, with a valid body, so each malformation below is the only fault.
struct BodyRoute {
  Method method;
  std::string target;
  json valid;
};

class Robustness : public ::testing::Test {
 protected:
  // Reading channel from element 0 of the listing relies on a new guild already having at least
  // one channel.
  void SetUp() override {
    owner = service.sign_up("owner");
    guild = service.call(Method::post, "/api/v1/guilds", json{{"name", "G"}}, owner.access).data()["id"];
    channel = service.call(Method::get, "/api/v1/guilds/" + guild + "/channels", std::nullopt, owner.access)
                  .data()[0]["id"];
    routes = {
        {Method::post, "/api/v1/auth/register",
         {{"email", "x@example.com"}, {"username", "x"}, {"password", "long enough"}}},
        {Method::post, "/api/v1/auth/login", {{"email", "x@example.com"}, {"password", "long enough"}}},
        {Method::post, "/api/v1/auth/refresh", {{"refresh_token", "x"}}},
        {Method::post, "/api/v1/auth/logout", {{"refresh_token", "x"}}},
        {Method::patch, "/api/v1/auth/profile", {{"display_name", "X"}}},
        {Method::post, "/api/v1/guilds", {{"name", "X"}}},
        {Method::patch, "/api/v1/guilds/" + guild, {{"name", "X"}}},
        {Method::post, "/api/v1/guilds/join", {{"invite_code", "ABCDEFGH"}}},
        {Method::post, "/api/v1/guilds/" + guild + "/channels", {{"slug", "x"}, {"type", "text"}}},
        {Method::patch, "/api/v1/channels/" + channel, {{"slug", "x"}}},
        {Method::post, "/api/v1/channels/" + channel + "/messages", {{"body", "x"}}},
    };
  }

  TestService service;
  Account owner;
  std::string guild;
  std::string channel;
  std::vector<BodyRoute> routes;
};

// A body that is not a JSON object must give 400 with a string error code. That covers empty,
// truncated, trailing text, an array, a string, null and invalid UTF-8. A valid object with one
// field replaced by a number, boolean, array or object must give 422 with that field named in
// error.details.
TEST_F(Robustness, MalformedBodiesAre400AndWrongTypesAre422) {
  const std::vector<std::string> malformed = {"", "{", "{\"name\": }", "not json", "[1, 2]", "\"text\"", "null",
                                              "{\"a\":1} trailing", std::string("{\"name\":\"\xff\xfe\"}")};
  for (const auto& route : routes) {
    for (const auto& body : malformed) {
      SCOPED_TRACE(route.target + " with " + body);
      auto reply = service.call_raw(route.method, route.target, body, owner.access);
      EXPECT_EQ(reply.status, 400);
      EXPECT_TRUE(reply.body["error"]["code"].is_string());
    }
    for (const auto& [field, value] : route.valid.items()) {
      for (const json& wrong : {json(12), json(true), json::array({"x"}), json::object()}) {
        json body = route.valid;
        body[field] = wrong;
        SCOPED_TRACE(route.target + " with " + body.dump());
        auto reply = service.call(route.method, route.target, body, owner.access);
        EXPECT_EQ(reply.status, 422);
        EXPECT_TRUE(reply.body["error"]["details"].contains(field)) << reply.raw.body;
      }
    }
  }
}

// Each string goes through the profile, guild and message routes and must come back exactly. Where
// it serves as a lookup key it must just miss: 404 for an invite code or guild id, 401 for login,
// 422 for register.
TEST_F(Robustness, SqlMetacharactersAreStoredAsText) {
  const std::vector<std::string> nasty = {
      "'; DROP TABLE users; --", "\" OR 1=1 --", "Robert'); DELETE FROM guilds;--", "%_\\", "x' UNION SELECT "
      "password_hash FROM users --"};
  for (const auto& text : nasty) {
    SCOPED_TRACE(text);
    auto renamed = service.call(Method::patch, "/api/v1/auth/profile", json{{"display_name", text}}, owner.access);
    ASSERT_EQ(renamed.status, 200);
    EXPECT_EQ(renamed.data()["display_name"], text);
    auto guild_reply = service.call(Method::post, "/api/v1/guilds", json{{"name", text}}, owner.access);
    ASSERT_EQ(guild_reply.status, 201);
    EXPECT_EQ(guild_reply.data()["name"], text);
    auto message = service.call(Method::post, "/api/v1/channels/" + channel + "/messages", json{{"body", text}},
                                owner.access);
    ASSERT_EQ(message.status, 201);
    EXPECT_EQ(message.data()["body"], text);
    // In places where the text is a key, it simply matches nothing.
    EXPECT_EQ(service.call(Method::post, "/api/v1/guilds/join", json{{"invite_code", text}}, owner.access).status, 404);
    EXPECT_EQ(service.call(Method::post, "/api/v1/auth/login", json{{"email", text}, {"password", text}}).status, 401);
    EXPECT_EQ(service.call(Method::get, "/api/v1/guilds/" + text + "/channels", std::nullopt, owner.access).status,
              404);
    EXPECT_EQ(service.call(Method::post, "/api/v1/auth/register",
                           json{{"email", text}, {"username", text}, {"password", text}})
                  .status,
              422);
  }
  // Everything is still there and readable.
  auto guilds = service.call(Method::get, "/api/v1/guilds", std::nullopt, owner.access);
  // The count is one guild from SetUp plus one per string, and one message per string, showing no
  // input altered or removed other rows.
  EXPECT_EQ(guilds.data().size(), nasty.size() + 1);
  auto messages = service.call(Method::get, "/api/v1/channels/" + channel + "/messages", std::nullopt, owner.access);
  EXPECT_EQ(messages.data().size(), nasty.size());
  EXPECT_EQ(service.call(Method::post, "/api/v1/auth/login",
                         json{{"email", owner.email}, {"password", owner.password}})
                .status,
            200);
}

// These bodies test escaping: quotes, backslashes, line breaks, control characters, accented
// letters, emoji and a character outside the basic plane, markup, and the line and paragraph
// separators. They must survive JSON encoding of the listing and come back in posting order.
TEST_F(Robustness, AnyTextComesBackUnchangedInListings) {
  const std::vector<std::string> bodies = {
      "aspas \" e barra \\ invertida", "linhas\nquebradas\r\ne\ttab", std::string("controle \x01\x1f fim"),
      "acentuação çãõ", "emoji 😀 e 𝄞", "</script><script>alert(1)</script>", "\u2028\u2029"};
  for (const auto& body : bodies)
    ASSERT_EQ(service.call(Method::post, "/api/v1/channels/" + channel + "/messages", json{{"body", body}}, owner.access)
                  .status,
              201);
  auto page = service.call(Method::get, "/api/v1/channels/" + channel + "/messages", std::nullopt, owner.access);
  ASSERT_EQ(page.status, 200);
  // A null body here means the listing did not parse as JSON, which a badly escaped body would
  // cause.
  ASSERT_FALSE(page.body.is_null()) << "the listing must be valid JSON: " << page.raw.body;
  ASSERT_EQ(page.data().size(), bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(page.data()[i]["body"], bodies[i]);
}

// restart keeps the same TestService, so the access and refresh tokens issued before it are
// presented again afterwards.
TEST_F(Robustness, DataAndSessionsSurviveARestart) {
  service.call(Method::post, "/api/v1/channels/" + channel + "/messages", json{{"body", "antes"}}, owner.access);
  service.restart();
  auto messages = service.call(Method::get, "/api/v1/channels/" + channel + "/messages", std::nullopt, owner.access);
  ASSERT_EQ(messages.status, 200) << "access tokens stay valid across a restart";
  ASSERT_EQ(messages.data().size(), 1u);
  EXPECT_EQ(messages.data()[0]["body"], "antes");
  auto refreshed = service.call(Method::post, "/api/v1/auth/refresh", json{{"refresh_token", owner.refresh}});
  EXPECT_EQ(refreshed.status, 200);
}

}  // namespace
}  // namespace solva::testing
