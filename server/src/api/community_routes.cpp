/*
 * Registers the guild, channel, member, invite and channel-message endpoints, each wrapped by the
 * bearer guard so handlers receive the caller's user id. A handler reads body fields or path
 * parameters, calls one Community method, and turns its Result into a response through the small
 * record builders and answer, which puts a success under "data". The message listing skips the
 * JSON tree: page_request parses its query and message_page_text writes the reply as text.
 */
#include "api/community_routes.hpp"

#include <charconv>

#include "api/account_routes.hpp"
#include "api/records.hpp"
#include "auth/bearer.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "http/json_writer.hpp"

namespace solva::api {

using http::Context;
using http::Method;
using http::Request;
using http::Response;
using json = nlohmann::json;

namespace {

json guild_json(const domain::Guild& guild) {
  return {{"id", guild.id}, {"name", guild.name}, {"owner_id", guild.owner_id}};
}

json channel_json(const domain::Channel& channel) {
  return {{"id", channel.id}, {"guild_id", channel.guild_id}, {"slug", channel.slug}, {"type", channel.type}};
}

// user_id repeats member.user.id at the top level beside the embedded summary.
json member_json(const domain::Member& member, const domain::Accounts& accounts) {
  return {{"id", member.id},
          {"guild_id", member.guild_id},
          {"user_id", member.user.id},
          {"role", member.role},
          {"joined_at", member.joined_at},
          {"user", user_summary(member.user, accounts)}};
}

// A message without an author is written with author set to JSON null.
json message_json(const domain::Message& message, const domain::Accounts& accounts) {
  return {{"id", message.id},
          {"channel_id", message.channel_id},
          {"body", message.body},
          {"kind", message.kind},
          {"created_at", message.created_at},
          {"author", message.author ? user_summary(*message.author, accounts) : json(nullptr)}};
}

// The listing answer written directly as text: it is the most frequent request, and a page of 100
// messages as a nlohmann::json tree costs thousands of allocations. Same shape as message_json.
std::string message_page_text(const domain::MessagePage& page, const domain::Accounts& accounts) {
  using http::append_json_string;
  std::string out;
  // This is a size guess of 256 bytes for the envelope plus 400 per message, so a 100-message page
  // reserves 40,256 bytes. Longer bodies simply grow the string.
  out.reserve(256 + page.messages.size() * 400);
  std::string online_since = accounts.online_since();
  out += R"({"data":[)";
  for (std::size_t i = 0; i < page.messages.size(); ++i) {
    const auto& m = page.messages[i];
    // Puts a comma before every element except the first.
    if (i) out.push_back(',');
    out += R"({"id":)";
    // Each value goes through append_json_string rather than being pasted raw, so it lands as a
    // JSON string between the literal keys.
    append_json_string(out, m.id);
    out += R"(,"channel_id":)";
    append_json_string(out, m.channel_id);
    out += R"(,"body":)";
    append_json_string(out, m.body);
    out += R"(,"kind":)";
    append_json_string(out, m.kind);
    out += R"(,"created_at":)";
    append_json_string(out, m.created_at);
    out += R"(,"author":)";
    if (!m.author) {
      out += "null";
    } else {
      out += R"({"id":)";
      append_json_string(out, m.author->id);
      out += R"(,"username":)";
      append_json_string(out, m.author->username);
      out += R"(,"display_name":)";
      append_json_string(out, m.author->display_name);
      // user_summary asks accounts.is_online, but this path does the comparison itself. Any change
      // to how "online" is decided has to reach both, or the two message shapes will disagree. A
      // user with no last_seen_at is offline.
      bool online = m.author->last_seen_at && *m.author->last_seen_at >= online_since;
      out += online ? R"(,"online":true})" : R"(,"online":false})";
    }
    out.push_back('}');
  }
  out += R"(],"meta":{"next_cursor":)";
  // Each cursor is encoded from the page's position when present and written as null otherwise.
  if (page.next) append_json_string(out, domain::encode_cursor(*page.next));
  else out += "null";
  out += R"(,"prev_cursor":)";
  if (page.prev) append_json_string(out, domain::encode_cursor(*page.prev));
  else out += "null";
  // Closes meta and then the outer object.
  out += "}}";
  return out;
}

// On success the value becomes {"data": to_json(value)} with the given status, for example 201 for
// a new guild. A failed Result goes to http::respond's error path, and to_json is not called.
template <class T, class ToJson>
Response answer(const Result<T>& result, ToJson&& to_json, int status = 200) {
  return http::respond(result, [&](const T& value) { return http::json_response(status, {{"data", to_json(value)}}); });
}

// A successful Status carries no value, so it becomes an empty 204 reply.
Response answer_status(const Status& status) {
  if (!status) return http::error_response(status.error());
  return http::no_content();
}

}  // namespace

Result<domain::PageRequest> page_request(const Request& request) {
  domain::PageRequest page;
  page.limit = domain::kDefaultPageSize;
  // An empty cursor or before value counts as absent instead of failing to decode.
  if (auto cursor = request.query_param("cursor"); cursor && !cursor->empty()) {
    auto decoded = domain::decode_cursor(*cursor, "cursor");
    if (!decoded) return decoded.error();
    page.after = *decoded;
  }
  if (auto before = request.query_param("before"); before && !before->empty()) {
    auto decoded = domain::decode_cursor(*before, "before");
    if (!decoded) return decoded.error();
    page.before = *decoded;
  }
  if (auto limit = request.query_param("limit")) {
    int value = 0;
    // The whole value must parse as an int. "10abc" stops early, so end misses the string's end
    // and the value is rejected. An empty value fails inside from_chars. 0 and anything above
    // kMaxPageSize are also rejected with 422.
    auto [end, error] = std::from_chars(limit->data(), limit->data() + limit->size(), value);
    if (error != std::errc{} || end != limit->data() + limit->size() || value < 1 || value > domain::kMaxPageSize)
      return validation("limit", "limit must be a whole number from 1 to 100");
    page.limit = value;
  }
  if (auto latest = request.query_param("latest")) {
    // Only true, 1, false, 0 or an empty value are accepted; anything else is a 422.
    if (*latest == "true" || *latest == "1") page.latest = true;
    else if (*latest != "false" && *latest != "0" && !latest->empty())
      return validation("latest", "latest must be true or false");
  }
  // The newest page wins over positions only when asked for explicitly.
  if (page.latest) {
    // Both positions are cleared so the newest page is returned whatever cursor was sent.
    page.after.reset();
    page.before.reset();
  }
  return page;
}

void add_community_routes(http::Router& router, domain::Accounts& accounts, domain::Community& community) {
  // Builds its own guard from accounts instead of taking one. The handlers keep references to
  // community and accounts, so both must outlive the router.
  auto guard = authenticator(accounts);
  // The route helper is used only during registration. It wraps each CallerHandler so that an
  // unauthenticated request never reaches it.
  auto route = [&router, guard](Method method, std::string_view path, auth::CallerHandler handler) {
    router.add(method, path, auth::require_caller(guard, std::move(handler)));
  };
  using auth::Caller;

  route(Method::get, "/api/v1/guilds", [&community](const Request&, Context&, const Caller& caller) {
    json list = json::array();
    for (const auto& guild : community.guilds_of(caller.user_id)) list.push_back(guild_json(guild));
    return http::ok(list);
  });

  route(Method::post, "/api/v1/guilds", [&community](const Request& request, Context&, const Caller& caller) {
    auto name = http::one_text(request, "name");
    if (!name) return http::error_response(name.error());
    // A created guild answers 201; the other guild answers use the default 200.
    return answer(community.create_guild(caller.user_id, *name), guild_json, 201);
  });

  route(Method::post, "/api/v1/guilds/join", [&community](const Request& request, Context&, const Caller& caller) {
    auto code = http::one_text(request, "invite_code");
    if (!code) return http::error_response(code.error());
    return answer(community.join(caller.user_id, *code), guild_json);
  });

  route(Method::patch, "/api/v1/guilds/{guildId}",
        [&community](const Request& request, Context& context, const Caller& caller) {
          auto name = http::one_text(request, "name");
          if (!name) return http::error_response(name.error());
          return answer(community.rename_guild(caller.user_id, context.param("guildId"), *name), guild_json);
        });

  route(Method::get, "/api/v1/guilds/{guildId}/invite",
        [&community](const Request&, Context& context, const Caller& caller) {
          return answer(community.invite_code(caller.user_id, context.param("guildId")),
                        [](const std::string& code) { return json{{"invite_code", code}}; });
        });

  route(Method::get, "/api/v1/guilds/{guildId}/members",
        [&community, &accounts](const Request&, Context& context, const Caller& caller) {
          return answer(community.members(caller.user_id, context.param("guildId")),
                        [&](const std::vector<domain::Member>& members) {
                          json list = json::array();
                          for (const auto& member : members) list.push_back(member_json(member, accounts));
                          return list;
                        });
        });

  route(Method::del, "/api/v1/guilds/{guildId}/members/me",
        [&community](const Request&, Context& context, const Caller& caller) {
          // Leaving answers an empty 204 on success.
          return answer_status(community.leave(caller.user_id, context.param("guildId")));
        });

  route(Method::patch, "/api/v1/guilds/{guildId}/members/{userId}",
        [&community, &accounts](const Request& request, Context& context, const Caller& caller) {
          auto role = http::one_text(request, "role");
          if (!role) return http::error_response(role.error());
          // Changes the role of the member named by userId in the path. The caller's own id goes
          // to set_role separately.
          return answer(community.set_role(caller.user_id, context.param("guildId"), context.param("userId"), *role),
                        [&](const domain::Member& member) { return member_json(member, accounts); });
        });

  route(Method::get, "/api/v1/guilds/{guildId}/channels",
        [&community](const Request&, Context& context, const Caller& caller) {
          return answer(community.channels(caller.user_id, context.param("guildId")),
                        [](const std::vector<domain::Channel>& channels) {
                          json list = json::array();
                          for (const auto& channel : channels) list.push_back(channel_json(channel));
                          return list;
                        });
        });

  route(Method::post, "/api/v1/guilds/{guildId}/channels",
        [&community](const Request& request, Context& context, const Caller& caller) {
          auto body = http::parse_object(request);
          if (!body) return http::error_response(body.error());
          http::Fields fields(*body);
          auto slug = fields.text("slug");
          auto type = fields.text("type");
          if (fields.has_problems()) return http::error_response(fields.error());
          return answer(community.create_channel(caller.user_id, context.param("guildId"), *slug, *type),
                        channel_json, 201);
        });

  route(Method::patch, "/api/v1/channels/{channelId}",
        [&community](const Request& request, Context& context, const Caller& caller) {
          auto slug = http::one_text(request, "slug");
          if (!slug) return http::error_response(slug.error());
          return answer(community.rename_channel(caller.user_id, context.param("channelId"), *slug), channel_json);
        });

  route(Method::del, "/api/v1/channels/{channelId}",
        [&community](const Request&, Context& context, const Caller& caller) {
          return answer_status(community.delete_channel(caller.user_id, context.param("channelId")));
        });

  route(Method::get, "/api/v1/channels/{channelId}/messages",
        [&community, &accounts](const Request& request, Context& context, const Caller& caller) {
          // Query problems are answered before Community is asked for the page.
          auto page_options = page_request(request);
          if (!page_options) return http::error_response(page_options.error());
          auto page = community.messages(caller.user_id, context.param("channelId"), *page_options);
          if (!page) return http::error_response(page.error());
          Response response;
          // The body is built as text, so the content type is set by hand instead of through
          // json_response.
          response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
          response.body = message_page_text(*page, accounts);
          return response;
        });

  route(Method::post, "/api/v1/channels/{channelId}/messages",
        [&community, &accounts](const Request& request, Context& context, const Caller& caller) {
          auto body = http::one_text(request, "body");
          if (!body) return http::error_response(body.error());
          // A posted message is answered with 201 and the message_json shape.
          return answer(
              community.post_message(caller.user_id, context.param("channelId"), *body),
              [&](const domain::Message& message) { return message_json(message, accounts); }, 201);
        });
}

}  // namespace solva::api
