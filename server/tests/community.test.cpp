/*
 * Exercises guilds, channels, membership and messages through the HTTP API. GuildFixture builds
 * one guild per test: an owner, an admin promoted by the owner, a member who joined by invite and
 * an outsider who did not. It also offers helpers to find or create channels and post messages.
 * The tests check the per-role authorization matrix, leaving and joining by invite code, conflict
 * codes, validation limits and cursor paging, with client_cursor and query_escape building the
 * cursors and query strings a client would send.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/encoding.hpp"
#include "common/text.hpp"
#include "support/test_service.hpp"

namespace solva::testing {
namespace {

using http::Method;
using json = nlohmann::json;

/** A guild with an owner, an admin, a member and an outsider, made through the API. */
struct GuildFixture {
  // Declared first because member initializers run in declaration order and the Account members
  // below call service.sign_up; placed later, the service would be used before it is built.
  TestService service;
  Account owner = service.sign_up("owner");
  Account admin = service.sign_up("admin");
  Account member = service.sign_up("member");
  Account outsider = service.sign_up("outsider");
  // Filled by the constructor: guild holds the new guild's id and geral the id of the text channel
  // "geral" that creating a guild makes.
  std::string guild;
  std::string geral;

  GuildFixture() {
    auto created = service.call(Method::post, "/api/v1/guilds", json{{"name", "Os Amigos"}}, owner.access);
    EXPECT_EQ(created.status, 201) << created.raw.body;
    guild = created.data()["id"];
    // One invite code is fetched and used by both admin and member; the owner then promotes admin,
    // which must answer 200.
    auto code = service.call(Method::get, "/api/v1/guilds/" + guild + "/invite", std::nullopt, owner.access)
                    .data()["invite_code"]
                    .get<std::string>();
    for (const auto* account : {&admin, &member})
      EXPECT_EQ(service.call(Method::post, "/api/v1/guilds/join", json{{"invite_code", code}}, account->access).status,
                200);
    EXPECT_EQ(service.call(Method::patch, "/api/v1/guilds/" + guild + "/members/" + admin.id, json{{"role", "admin"}},
                           owner.access)
                  .status,
              200);
    geral = channel_id("geral", "text");
  }

  // Scans the channel list as the owner and returns the id matching both slug and type, or an
  // empty string when none does. Type matters because one slug can name both a text and a voice
  // channel.
  std::string channel_id(const std::string& slug, const std::string& type) {
    auto list = service.call(Method::get, "/api/v1/guilds/" + guild + "/channels", std::nullopt, owner.access);
    for (const auto& channel : list.data())
      if (channel["slug"] == slug && channel["type"] == type) return channel["id"];
    return "";
  }

  std::string new_channel(const std::string& slug, const std::string& type = "text") {
    auto reply = service.call(Method::post, "/api/v1/guilds/" + guild + "/channels",
                              json{{"slug", slug}, {"type", type}}, owner.access);
    EXPECT_EQ(reply.status, 201) << reply.raw.body;
    // value("id", "") yields an empty id when the reply holds none, after the EXPECT above has
    // reported the failure.
    return reply.data().value("id", "");
  }

  // Posts as who and returns the whole reply so callers can check the status.
  Reply post(const std::string& channel, const std::string& body, const Account& who) {
    return service.call(Method::post, "/api/v1/channels/" + channel + "/messages", json{{"body", body}}, who.access);
  }
};

TEST(Community, CreatingAGuildMakesTheOwnerAndTheTextChannelGeral) {
  GuildFixture f;
  auto guilds = f.service.call(Method::get, "/api/v1/guilds", std::nullopt, f.owner.access);
  ASSERT_EQ(guilds.status, 200);
  ASSERT_EQ(guilds.data().size(), 1u);
  EXPECT_EQ(guilds.data()[0]["name"], "Os Amigos");
  // An outsider's guild list is an empty array, not an error.
  EXPECT_EQ(f.service.call(Method::get, "/api/v1/guilds", std::nullopt, f.outsider.access).data(), json::array());

  auto channels = f.service.call(Method::get, "/api/v1/guilds/" + f.guild + "/channels", std::nullopt, f.member.access);
  ASSERT_EQ(channels.data().size(), 1u);
  EXPECT_EQ(channels.data()[0]["slug"], "geral");
  EXPECT_EQ(channels.data()[0]["type"], "text");

  auto members = f.service.call(Method::get, "/api/v1/guilds/" + f.guild + "/members", std::nullopt, f.member.access);
  // Three members because the outsider never joined; roles are gathered by username so all three
  // are compared at once.
  ASSERT_EQ(members.data().size(), 3u);
  std::map<std::string, std::string> roles;
  for (const auto& m : members.data()) {
    EXPECT_EQ(m["user"]["id"], m["user_id"]);
    EXPECT_FALSE(m["user"].contains("email")) << "members must not see each other's e-mail";
    roles[m["user"]["username"]] = m["role"];
  }
  EXPECT_EQ(roles, (std::map<std::string, std::string>{{"owner", "owner"}, {"admin", "admin"}, {"member", "member"}}));
}

TEST(Community, AuthorizationMatrix) {
  GuildFixture f;
  int counter = 0;
  // Each call gives a new slug, canal-1, canal-2 and so on, so channels made for each caller never
  // collide and get 409.
  auto unique_slug = [&] { return "canal-" + std::to_string(++counter); };
  struct Action {
    std::string name;
    Method method;
    std::function<std::string()> target;  // may make what the action works on
    std::function<std::optional<json>()> body;
    // owner, admin, member, outsider, signed out
    std::array<int, 5> expected;
  };
  auto none = [] { return std::optional<json>{}; };
  const std::string g = "/api/v1/guilds/" + f.guild;
  const std::string c = "/api/v1/channels/" + f.geral;
  // The expected columns follow callers below. Outsiders get 404, not 403, on a guild they are not
  // in, and the signed-out caller always gets 401, even for unknown ids. Changing a role is
  // allowed to the owner only, while admins may rename the guild and manage channels.
  const std::vector<Action> actions = {
      {"list channels", Method::get, [&] { return g + "/channels"; }, none, {200, 200, 200, 404, 401}},
      {"list members", Method::get, [&] { return g + "/members"; }, none, {200, 200, 200, 404, 401}},
      {"invite code", Method::get, [&] { return g + "/invite"; }, none, {200, 200, 200, 404, 401}},
      {"rename guild", Method::patch, [&] { return g; }, [] { return json{{"name", "Novo nome"}}; },
       {200, 200, 403, 404, 401}},
      {"create channel", Method::post, [&] { return g + "/channels"; },
       [&] { return json{{"slug", unique_slug()}, {"type", "voice"}}; }, {201, 201, 403, 404, 401}},
      {"rename channel", Method::patch, [&] { return "/api/v1/channels/" + f.new_channel(unique_slug()); },
       [&] { return json{{"slug", unique_slug()}}; }, {200, 200, 403, 404, 401}},
      {"delete channel", Method::del, [&] { return "/api/v1/channels/" + f.new_channel(unique_slug(), "voice"); }, none,
       {204, 204, 403, 404, 401}},
      {"list messages", Method::get, [&] { return c + "/messages?latest=true&limit=10"; }, none,
       {200, 200, 200, 404, 401}},
      {"post message", Method::post, [&] { return c + "/messages"; }, [] { return json{{"body", "oi"}}; },
       {201, 201, 201, 404, 401}},
      {"change a role", Method::patch, [&] { return g + "/members/" + f.member.id; },
       [] { return json{{"role", "member"}}; }, {200, 403, 403, 404, 401}},
      {"unknown guild", Method::get, [&] { return "/api/v1/guilds/" + new_id() + "/channels"; }, none,
       {404, 404, 404, 404, 401}},
      {"unknown channel", Method::get, [&] { return "/api/v1/channels/" + new_id() + "/messages"; }, none,
       {404, 404, 404, 404, 401}},
  };
  const std::array<const Account*, 5> callers = {&f.owner, &f.admin, &f.member, &f.outsider, nullptr};
  const std::array<const char*, 5> names = {"owner", "admin", "member", "outsider", "signed out"};
  for (const auto& action : actions) {
    for (std::size_t i = 0; i < callers.size(); ++i) {
      SCOPED_TRACE(action.name + " as " + names[i]);
      // target() and body() run once per caller, so rename and delete each get a fresh channel.
      // Their order as arguments is unspecified, which is harmless because every slug they draw is
      // unique. A null caller sends an empty token.
      auto reply = f.service.call(action.method, action.target(), action.body(), callers[i] ? callers[i]->access : "");
      EXPECT_EQ(reply.status, action.expected[i]) << reply.raw.body;
      // Every error reply, whatever its status, must carry a string code.
      if (reply.status >= 400) {
        EXPECT_TRUE(reply.body["error"]["code"].is_string());
      }
    }
  }
}

TEST(Community, LeavingAndJoining) {
  GuildFixture f;
  const std::string leave = "/api/v1/guilds/" + f.guild + "/members/me";
  // The owner cannot leave and gets 409 owner_cannot_leave. /members/me leaves as the caller: an
  // outsider gets 404 and a member 204, after which the guild is hidden from that member like from
  // any outsider.
  EXPECT_EQ(f.service.call(Method::del, leave, std::nullopt, f.owner.access).error_code(), "owner_cannot_leave");
  EXPECT_EQ(f.service.call(Method::del, leave, std::nullopt, f.owner.access).status, 409);
  EXPECT_EQ(f.service.call(Method::del, leave, std::nullopt, f.outsider.access).status, 404);
  EXPECT_EQ(f.service.call(Method::del, leave, std::nullopt, f.member.access).status, 204);
  EXPECT_EQ(f.service.call(Method::get, "/api/v1/guilds/" + f.guild + "/channels", std::nullopt, f.member.access).status,
            404);

  // The admin and the owner must receive the same code, 8 characters long and drawn only from the
  // listed alphabet.
  auto code = f.service.call(Method::get, "/api/v1/guilds/" + f.guild + "/invite", std::nullopt, f.admin.access)
                  .data()["invite_code"]
                  .get<std::string>();
  ASSERT_EQ(code.size(), 8u);
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKMNPQRSTUVWXYZ23456789"), std::string::npos) << code;
  EXPECT_EQ(f.service.call(Method::get, "/api/v1/guilds/" + f.guild + "/invite", std::nullopt, f.owner.access)
                .data()["invite_code"],
            code)
      << "one stable code per guild";

  // Joining is idempotent, tolerant of case and spaces; unknown codes are 404.
  for (const auto& typed : {code, " " + code + " ", solva::ascii_lower(code)}) {
    // The member, who has just left, rejoins on the first form. The padded and lower-case forms
    // then answer 200 with the same guild, and the count below stays 3, so repeat joins add no
    // member.
    auto joined = f.service.call(Method::post, "/api/v1/guilds/join", json{{"invite_code", typed}}, f.member.access);
    EXPECT_EQ(joined.status, 200) << typed;
    EXPECT_EQ(joined.data()["id"], f.guild);
  }
  EXPECT_EQ(
      f.service.call(Method::get, "/api/v1/guilds/" + f.guild + "/members", std::nullopt, f.member.access).data().size(),
      3u);
  // A well-formed code that matches no guild is 404.
  EXPECT_EQ(f.service.call(Method::post, "/api/v1/guilds/join", json{{"invite_code", "ZZZZZZZZ"}}, f.member.access)
                .status,
            404);
}

TEST(Community, ConflictsTheDialogsMap) {
  GuildFixture f;
  const std::string channels = "/api/v1/guilds/" + f.guild + "/channels";
  auto create = [&](const std::string& slug, const std::string& type) {
    return f.service.call(Method::post, channels, json{{"slug", slug}, {"type", type}}, f.admin.access);
  };
  // Slugs are unique per type within the guild: a second text "geral" is 409 channel_exists, while
  // a voice "geral" is allowed. The admin acts throughout.
  EXPECT_EQ(create("geral", "text").status, 409);
  EXPECT_EQ(create("geral", "text").error_code(), "channel_exists");
  EXPECT_EQ(create("geral", "voice").status, 201) << "the same slug with another type is another channel";
  auto other = create("papo", "text");
  ASSERT_EQ(other.status, 201);
  std::string papo = other.data()["id"];

  auto rename = [&](const std::string& id, const std::string& slug) {
    return f.service.call(Method::patch, "/api/v1/channels/" + id, json{{"slug", slug}}, f.admin.access);
  };
  // Renaming onto another channel's slug is 409; renaming to the channel's own current slug is not
  // a conflict.
  EXPECT_EQ(rename(papo, "geral").status, 409);
  EXPECT_EQ(rename(papo, "papo").status, 200) << "keeping one's own slug is no conflict";
  EXPECT_EQ(rename(papo, "conversa").data()["slug"], "conversa");

  auto remove = [&](const std::string& id) {
    return f.service.call(Method::del, "/api/v1/channels/" + id, std::nullopt, f.admin.access);
  };
  // Once papo is gone, geral is the only text channel, so deleting it is refused; voice channels
  // have no such floor. Deleting papo a second time is 404.
  EXPECT_EQ(remove(papo).status, 204);
  auto last = remove(f.geral);
  EXPECT_EQ(last.status, 409);
  EXPECT_EQ(last.error_code(), "last_text_channel");
  EXPECT_EQ(remove(f.channel_id("geral", "voice")).status, 204) << "voice channels may all go";
  EXPECT_EQ(remove(papo).status, 404);
}

TEST(Community, InvalidInputIs422) {
  GuildFixture f;
  struct Case {
    std::string what;
    Method method;
    std::string target;
    json body;
    std::string field;
  };
  const std::string g = "/api/v1/guilds/" + f.guild;
  const std::string messages = "/api/v1/channels/" + f.geral + "/messages";
  // Each case is sent as the owner and must answer 422 with the named field in details. Shown
  // limits: a 101-character guild name, an 81-character slug and a 4001-character body fail. Slugs
  // must be lower-case, without spaces or accents, and "owner" cannot be given as a role.
  const std::vector<Case> cases = {
      {"empty guild name", Method::post, "/api/v1/guilds", {{"name", "   "}}, "name"},
      {"long guild name", Method::post, "/api/v1/guilds", {{"name", std::string(101, 'x')}}, "name"},
      {"guild name of wrong type", Method::post, "/api/v1/guilds", {{"name", json::array()}}, "name"},
      {"rename to empty", Method::patch, g, {{"name", ""}}, "name"},
      {"upper-case slug", Method::post, g + "/channels", {{"slug", "Geral"}, {"type", "text"}}, "slug"},
      {"slug with space", Method::post, g + "/channels", {{"slug", "bate papo"}, {"type", "text"}}, "slug"},
      {"accented slug", Method::post, g + "/channels", {{"slug", "ação"}, {"type", "text"}}, "slug"},
      {"empty slug", Method::post, g + "/channels", {{"slug", ""}, {"type", "text"}}, "slug"},
      {"long slug", Method::post, g + "/channels", {{"slug", std::string(81, 'a')}, {"type", "text"}}, "slug"},
      {"unknown type", Method::post, g + "/channels", {{"slug", "tv"}, {"type", "video"}}, "type"},
      {"missing type", Method::post, g + "/channels", {{"slug", "tv"}}, "type"},
      {"rename to bad slug", Method::patch, "/api/v1/channels/" + f.geral, {{"slug", "Não"}}, "slug"},
      {"empty body", Method::post, messages, {{"body", ""}}, "body"},
      {"blank body", Method::post, messages, {{"body", " \n\t "}}, "body"},
      {"long body", Method::post, messages, {{"body", std::string(4001, 'x')}}, "body"},
      {"number body", Method::post, messages, {{"body", 42}}, "body"},
      {"bad role", Method::patch, g + "/members/" + f.member.id, {{"role", "owner"}}, "role"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f.service.call(c.method, c.target, c.body, f.owner.access);
    EXPECT_EQ(reply.status, 422) << reply.raw.body;
    EXPECT_TRUE(reply.body["error"]["details"].contains(c.field)) << reply.raw.body;
  }
  std::string longest;
  // "é" is two bytes in UTF-8, so 4000 of them are 8000 bytes; the 201 shows the body limit counts
  // characters.
  for (int i = 0; i < 4000; ++i) longest += "é";
  EXPECT_EQ(f.post(f.geral, longest, f.member).status, 201) << "4000 characters, not bytes";
  // Messages go only to text channels; posting to a new voice channel is 422.
  EXPECT_EQ(f.post(f.new_channel("voz", "voice"), "oi", f.member).status, 422);
}

/** The client's own cursor: standard base64 of {"created_at":…,"id":…}. */
std::string client_cursor(const json& message) {
  // dump() writes created_at and id as JSON values, quotes and escapes included, so the
  // concatenation is valid JSON before it is base64-encoded.
  return base64_encode(R"({"created_at":)" + message["created_at"].dump() + R"(,"id":)" + message["id"].dump() + "}");
}

// Percent-encodes every byte except those std::isalnum accepts and '-', '_' and '.', so base64's
// '+', '/' and '=' survive in a query string; '=' becomes "%3D".
std::string query_escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out.push_back(static_cast<char>(c));
    else {
      char escaped[4];
      // Writes three characters plus the terminating null, which exactly fills the 4-byte buffer.
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

TEST(Community, MessagesPageWithCursors) {
  GuildFixture f;
  // 25 messages posted in order, so each body names its position: "mensagem 1" is the oldest and
  // "mensagem 25" the newest.
  for (int i = 1; i <= 25; ++i) ASSERT_EQ(f.post(f.geral, "mensagem " + std::to_string(i), f.member).status, 201);
  const std::string base = "/api/v1/channels/" + f.geral + "/messages";
  auto list = [&](const std::string& query) { return f.service.call(Method::get, base + query, std::nullopt, f.owner.access); };
  auto bodies = [](const Reply& reply) {
    std::vector<std::string> out;
    for (const auto& m : reply.data()) out.push_back(m["body"]);
    return out;
  };
  auto range = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("mensagem " + std::to_string(i));
    return out;
  };

  // latest=true with limit 10 gives the newest ten, 16 to 25, oldest first. prev_cursor is set
  // because older messages exist, and next_cursor is null because nothing is newer.
  auto newest = list("?limit=10&latest=true");
  ASSERT_EQ(newest.status, 200);
  EXPECT_EQ(bodies(newest), range(16, 25));
  EXPECT_FALSE(newest.body["meta"]["prev_cursor"].is_null());
  EXPECT_TRUE(newest.body["meta"]["next_cursor"].is_null());
  EXPECT_EQ(newest.data()[0]["author"]["username"], "member");
  // 27 characters fits the timestamp form used in the malformed cases below: 10 for the date, 1
  // for T, 8 for the time, 7 for the point and six digits, 1 for Z.
  EXPECT_EQ(newest.data()[0]["created_at"].get<std::string>().size(), 27u);

  // before= with the cursor of message 16 returns the ten before it, 6 to 15, with pages on both
  // sides.
  auto older = list("?before=" + query_escape(client_cursor(newest.data()[0])) + "&limit=10");
  EXPECT_EQ(bodies(older), range(6, 15));
  EXPECT_FALSE(older.body["meta"]["prev_cursor"].is_null());
  EXPECT_FALSE(older.body["meta"]["next_cursor"].is_null());

  // Only five messages remain before message 6, so the page holds 1 to 5 and prev_cursor is null.
  auto oldest = list("?before=" + query_escape(client_cursor(older.data()[0])) + "&limit=10");
  EXPECT_EQ(bodies(oldest), range(1, 5));
  EXPECT_TRUE(oldest.body["meta"]["prev_cursor"].is_null());

  // The server's own cursors work the same way.
  auto via_meta = list("?before=" + query_escape(older.body["meta"]["prev_cursor"]) + "&limit=10");
  // The prev_cursor of the 6 to 15 page points before message 6, giving the same 1 to 5 as the
  // client-built cursor.
  EXPECT_EQ(bodies(via_meta), range(1, 5));

  // cursor= pages forward. After message 20, index 4 of the 16 to 25 page, come 21 to 25, fewer
  // than the limit of 50, so next_cursor is null.
  auto newer = list("?cursor=" + query_escape(client_cursor(newest.data()[4])) + "&limit=50");
  EXPECT_EQ(bodies(newer), range(21, 25));
  EXPECT_TRUE(newer.body["meta"]["next_cursor"].is_null());
  EXPECT_FALSE(newer.body["meta"]["prev_cursor"].is_null());

  // After the newest message the page is empty, yet prev_cursor is still set.
  auto nothing_newer = list("?cursor=" + query_escape(client_cursor(newest.data()[9])) + "&limit=50");
  EXPECT_EQ(nothing_newer.data(), json::array());
  EXPECT_TRUE(nothing_newer.body["meta"]["next_cursor"].is_null());
  EXPECT_FALSE(nothing_newer.body["meta"]["prev_cursor"].is_null());

  // With no query, all 25 messages fit in the default page, oldest first.
  EXPECT_EQ(bodies(list("")), range(1, 25)) << "the default page is the newest 50";

  auto empty_channel = f.new_channel("vazio");
  // A channel without messages gives an empty page with both cursors null.
  auto empty = f.service.call(Method::get, "/api/v1/channels/" + empty_channel + "/messages?latest=true",
                              std::nullopt, f.owner.access);
  EXPECT_EQ(empty.data(), json::array());
  EXPECT_TRUE(empty.body["meta"]["prev_cursor"].is_null());
  EXPECT_TRUE(empty.body["meta"]["next_cursor"].is_null());
}

TEST(Community, MalformedPagingIs422) {
  GuildFixture f;
  const std::string base = "/api/v1/channels/" + f.geral + "/messages";
  // Each query must be 422: a cursor that is not base64, or base64 of an array, of an object whose
  // created_at is no timestamp, of an object without id, or of text that is not JSON. So are
  // limits outside 1 to 100 or not whole numbers, and latest other than true or false.
  const std::vector<std::string> queries = {
      "?cursor=!!!",
      "?before=" + query_escape(base64_encode("[1,2]")),
      "?cursor=" + query_escape(base64_encode(R"({"created_at":"yesterday","id":"x"})")),
      "?cursor=" + query_escape(base64_encode(R"({"created_at":"2026-01-01T00:00:00.000000Z"})")),
      "?cursor=" + query_escape(base64_encode("not json")),
      "?limit=0",
      "?limit=101",
      "?limit=ten",
      "?limit=5.5",
      "?latest=maybe",
  };
  for (const auto& query : queries) {
    SCOPED_TRACE(query);
    EXPECT_EQ(f.service.call(Method::get, base + query, std::nullopt, f.owner.access).status, 422);
  }
  // The upper bound of 100 and an explicit latest=false are both accepted.
  EXPECT_EQ(f.service.call(Method::get, base + "?limit=100&latest=false", std::nullopt, f.owner.access).status, 200);
}

}  // namespace
}  // namespace solva::testing
