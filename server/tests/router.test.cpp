/*
 * Checks how the HTTP router picks a handler and binds path parameters, and how it answers
 * refusals. The fixture registers routes whose handlers echo their own route name and captured
 * parameters. Each table-driven test dispatches a request and reads the JSON envelope back: the
 * `data` object for matches and the `error` object for refusals. A separate test drives
 * `parse_target` directly to pin down path and query decoding.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/router.hpp"

namespace solva::http {
namespace {

// Builds the request through `parse_target`, the same path and query decoding the server uses, so
// each case tests that parsing as well as routing.
Request make(Method method, std::string target) {
  Request request;
  request.method = method;
  parse_target(target, request);
  return request;
}

// Starting from an empty object makes a route with no parameters compare equal to `{}`; every
// bound parameter is copied in, so the test sees both which route won and what it captured.
Handler echo(std::string name) {
  return [name](const Request&, Context& context) {
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : context.params) params[key] = value;
    return ok({{"route", name}, {"params", params}});
  };
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router.add(Method::get, "/api/v1/guilds", echo("list"));
    router.add(Method::post, "/api/v1/guilds/join", echo("join"));
    router.add(Method::patch, "/api/v1/guilds/{guildId}", echo("rename"));
    router.add(Method::get, "/api/v1/guilds/{guildId}/members", echo("members"));
    router.add(Method::del, "/api/v1/guilds/{guildId}/members/me", echo("leave"));
    router.add(Method::del, "/api/v1/guilds/{guildId}/members/{userId}", echo("kick"));
    // The thrown message is searched for in every refusal body below, so a 500 must not echo it.
    router.add(Method::get, "/boom", [](const Request&, Context&) -> Response { throw std::runtime_error("secret"); });
  }
  Router router;
};

TEST_F(RouterTest, PicksTheRouteAndItsParameters) {
  struct Case {
    Method method;
    std::string target;
    std::string route;
    nlohmann::json params;
  };
  // The cases show that a trailing slash still matches and that HEAD is served by the GET route.
  // `join` is a literal only for POST, so PATCH on it binds `guildId`. The query is dropped before
  // matching, `%20` is decoded in a captured value, and the literal `me` wins over `{userId}`.
  const Case cases[] = {
      {Method::get, "/api/v1/guilds", "list", nlohmann::json::object()},
      {Method::get, "/api/v1/guilds/", "list", nlohmann::json::object()},
      {Method::head, "/api/v1/guilds", "list", nlohmann::json::object()},
      {Method::post, "/api/v1/guilds/join", "join", nlohmann::json::object()},
      {Method::patch, "/api/v1/guilds/join", "rename", {{"guildId", "join"}}},
      {Method::patch, "/api/v1/guilds/abc?x=1", "rename", {{"guildId", "abc"}}},
      {Method::get, "/api/v1/guilds/a%20b/members", "members", {{"guildId", "a b"}}},
      {Method::del, "/api/v1/guilds/g1/members/me", "leave", {{"guildId", "g1"}}},
      {Method::del, "/api/v1/guilds/g1/members/u2", "kick", {{"guildId", "g1"}, {"userId", "u2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Response response = router.dispatch(make(c.method, c.target));
    // `ASSERT` stops the whole test, so a non-200 reply is never parsed as a data envelope.
    ASSERT_EQ(response.status, 200);
    auto data = nlohmann::json::parse(response.body)["data"];
    EXPECT_EQ(data["route"], c.route);
    EXPECT_EQ(data["params"], c.params);
  }
}

TEST_F(RouterTest, RefusalsAreErrorEnvelopes) {
  struct Case {
    Method method;
    std::string target;
    int status;
    std::string code;
  };
  // An unknown path and one with an extra trailing segment both give 404. A known path with the
  // wrong method gives 405, and a throwing handler gives 500.
  const Case cases[] = {
      {Method::get, "/api/v1/nothing", 404, "not_found"},
      {Method::get, "/api/v1/guilds/g1/members/me/extra", 404, "not_found"},
      {Method::post, "/api/v1/guilds", 405, "method_not_allowed"},
      {Method::get, "/boom", 500, "internal_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Response response = router.dispatch(make(c.method, c.target));
    EXPECT_EQ(response.status, c.status);
    auto error = nlohmann::json::parse(response.body)["error"];
    EXPECT_EQ(error["code"], c.code);
    EXPECT_TRUE(error["message"].is_string());
    EXPECT_EQ(response.body.find("secret"), std::string::npos) << "a failure's cause must not reach the client";
  }
  // The 405 names the methods the path accepts: only GET was registered for it, and HEAD is not
  // listed.
  EXPECT_EQ(router.dispatch(make(Method::post, "/api/v1/guilds")).header("Allow"), "GET");
}

TEST(TargetParsing, DecodesPathAndQuery) {
  Request request;
  // `%2F` becomes a real slash in the path, and `+` becomes a space in query values. A key with no
  // `=` and a key with an empty value both read as `""`, while an absent key gives an empty
  // result.
  parse_target("/a%2Fb/c?cursor=eyJh%2B%2F%3D&limit=10&latest=true&flag&plus=a+b&empty=", request);
  EXPECT_EQ(request.path, "/a/b/c");
  EXPECT_EQ(request.query_param("cursor"), "eyJh+/=");
  EXPECT_EQ(request.query_param("limit"), "10");
  EXPECT_EQ(request.query_param("flag"), "");
  EXPECT_EQ(request.query_param("plus"), "a b");
  EXPECT_EQ(request.query_param("empty"), "");
  EXPECT_FALSE(request.query_param("missing"));
  // A malformed or truncated escape leaves the path exactly as written rather than failing.
  parse_target("/broken%zz%4", request);
  EXPECT_EQ(request.path, "/broken%zz%4");
}

}  // namespace
}  // namespace solva::http
