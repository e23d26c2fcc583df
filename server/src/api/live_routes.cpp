/*
 * Registers the endpoints for realtime tokens and HTTP broadcasts, media grants and call endings,
 * broadcasts and billing. Most routes go through require_caller with the shared guard. The two
 * realtime broadcast routes instead check the apikey header against the Hub and pass any bearer
 * token to Hub::broadcast themselves. Handlers validate the JSON body, either with http::Fields,
 * which gathers every problem before one 422, or with direct type checks. They then call one
 * domain service and map its Result to a response.
 */
#include "api/live_routes.hpp"

#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace solva::api {

using http::Context;
using http::Method;
using http::Request;
using http::Response;
using nlohmann::json;

namespace {

// A 202 with every other Response field left at its default, so no body is set.
Response accepted() {
  http::Response response;
  response.status = 202;
  return response;
}

/** The HTTP broadcast fallback's own guard: the public key in `apikey`, the realtime token as bearer. */
Response realtime_broadcast(realtime::Hub& hub, const Request& request, const std::vector<realtime::HttpMessage>& messages) {
  const auto key = request.header("apikey");
  // The key is checked first. A missing or unaccepted apikey gets a 401 before the bearer token is
  // read.
  if (!key || !hub.accepts_key(*key)) return http::error_response(unauthorized("invalid_api_key", "A valid apikey is required"));
  const auto token = auth::bearer_token(request);
  // A missing bearer is passed on as an empty token, and Hub::broadcast decides the outcome.
  auto sent = hub.broadcast(token.value_or(""), messages);
  return sent ? accepted() : http::error_response(sent.error());
}

}  // namespace

void add_realtime_routes(http::Router& router, realtime::Hub& hub, const auth::Authenticator& guard) {
  router.add(Method::post, "/api/v1/realtime/token",
             auth::require_caller(guard, [&hub](const Request&, Context&, const auth::Caller& caller) {
               const auto token = hub.issue_token(caller.user_id);
               // Answers with the token issued for the caller and its expiry time.
               return http::ok({{"token", token.token}, {"expires_at", token.expires_at}});
             }));

  // What realtime-js sends from channel.send() while the channel is not joined.
  router.add(Method::post, "/realtime/v1/api/broadcast", [&hub](const Request& request, Context&) {
    auto body = http::parse_object(request);
    if (!body) return http::error_response(body.error());
    // body is a non-const json, so operator[] on a missing "messages" key inserts null. That fails
    // is_array and becomes the 422 below.
    const json& list = (*body)["messages"];
    // Accepts 1 to kMaxHttpMessages entries. An empty array or an oversized one is rejected before
    // any entry is read.
    if (!list.is_array() || list.empty() || list.size() > realtime::kMaxHttpMessages) {
      return http::error_response(validation("messages", "messages must hold 1 to 100 messages"));
    }
    std::vector<realtime::HttpMessage> messages;
    for (const auto& item : list) {
      // The first malformed entry rejects the whole batch, so nothing is broadcast.
      if (!item.is_object() || !item.contains("topic") || !item["topic"].is_string() || !item.contains("event") ||
          !item["event"].is_string()) {
        return http::error_response(validation("messages", "each message needs a topic and an event"));
      }
      // payload is optional and defaults to an empty object.
      messages.push_back({item["topic"], item["event"], item.value("payload", json::object())});
    }
    return realtime_broadcast(hub, request, messages);
  });

  // What realtime-js sends from channel.httpSend(event, payload).
  router.add(Method::post, "/realtime/v1/api/broadcast/{topic}/events/{event}", [&hub](const Request& request, Context& context) {
    auto body = http::parse_object(request);
    if (!body) return http::error_response(body.error());
    // In this form the topic and event come from the path, and the whole request body becomes the
    // single message's payload.
    return realtime_broadcast(hub, request, {{context.param("topic"), context.param("event"), *body}});
  });
}

void add_media_routes(http::Router& router, domain::Media& media, domain::DirectMessages& dms,
                      domain::Accounts& accounts, const auth::Authenticator& guard) {
  router.add(Method::post, "/api/v1/livekit/token",
             auth::require_caller(guard, [&](const Request& request, Context&, const auth::Caller& caller) {
               auto body = http::parse_object(request);
               if (!body) return http::error_response(body.error());
               http::Fields fields(*body);
               // purpose and room problems are collected together with the initiate_call check and
               // reported in one 422.
               auto purpose = fields.choice("purpose", domain::parse_purpose, "Unknown purpose");
               auto room = fields.text("room");
               bool initiate = false;
               // initiate_call is optional and defaults to false. If it is present but not a
               // boolean, that is a problem, not false.
               if (body->contains("initiate_call")) {
                 if (!(*body)["initiate_call"].is_boolean()) fields.add_problem("initiate_call", "Must be true or false");
                 else initiate = (*body)["initiate_call"].get<bool>();
               }
               if (fields.has_problems()) return http::error_response(fields.error());
               // A valid token whose user can no longer be found is still answered 401.
               auto user = accounts.find(caller.user_id);
               if (!user) return http::error_response(unauthorized());
               // The caller's display name is passed into the grant request together with the
               // checked fields.
               auto grant = media.grant({caller.user_id, user->display_name, *purpose, *room, initiate});
               return http::respond(grant, [](const domain::MediaGrant& g) {
                 return http::ok({{"url", g.url}, {"token", g.token}, {"identity", g.identity}});
               });
             }));

  router.add(Method::post, "/api/v1/livekit/dm-call/end",
             auth::require_caller(guard, [&dms](const Request& request, Context&, const auth::Caller& caller) {
               auto body = http::parse_object(request);
               if (!body) return http::error_response(body.error());
               http::Fields fields(*body);
               auto conversation = fields.text("conversation_id");
               auto outcome =
                   fields.choice("outcome", domain::parse_outcome, "Outcome must be answered, missed or cancelled");
               // A missing duration_sec is inserted as null and fails the integer check, the same
               // as a negative or fractional value.
               const json& duration = (*body)["duration_sec"];
               if (!duration.is_number_integer() || duration.get<std::int64_t>() < 0) {
                 fields.add_problem("duration_sec", "Duration must be a whole number of seconds, 0 or more");
               }
               if (fields.has_problems()) return http::error_response(fields.error());
               // duration is read as int64 only after the validation has passed.
               auto ended = dms.end_call(caller.user_id, {*conversation, duration.get<std::int64_t>(), *outcome});
               return ended ? http::ok(json{{"ended", true}}) : http::error_response(ended.error());
             }));
}

void add_broadcast_routes(http::Router& router, domain::Broadcasts& broadcasts, domain::Accounts& accounts,
                          const auth::Authenticator& guard) {
  // Shared by create and end. ended_at is null when the broadcast has no end time.
  auto record = [](const domain::Broadcast& b) {
    return json{{"id", b.id},
                {"owner_id", b.owner_id},
                {"resolution", b.resolution},
                {"created_at", b.created_at},
                {"ended_at", b.ended_at ? json(*b.ended_at) : json(nullptr)}};
  };

  router.add(Method::post, "/api/v1/broadcasts",
             auth::require_caller(guard, [&broadcasts, record](const Request& request, Context&, const auth::Caller& caller) {
               auto body = http::parse_object(request);
               if (!body) return http::error_response(body.error());
               http::Fields fields(*body);
               auto resolution = fields.text("resolution", true);
               if (fields.has_problems()) return http::error_response(fields.error());
               // An absent resolution reaches create as an empty string.
               auto created = broadcasts.create(caller.user_id, resolution.value_or(""));
               return http::respond(created, [&](const domain::Broadcast& b) { return http::created(record(b)); });
             }));

  router.add(Method::post, "/api/v1/broadcasts/join",
             auth::require_caller(guard, [&broadcasts, &accounts](const Request& request, Context&, const auth::Caller& caller) {
               auto code = http::one_text(request, "invite_code");
               if (!code) return http::error_response(code.error());
               auto joined = broadcasts.join(caller.user_id, *code);
               return http::respond(joined, [&](const domain::BroadcastJoin& j) {
                 auto owner = accounts.find(j.broadcaster_id);
                 // If the broadcaster's account is not found, the display name is sent as an empty
                 // string instead of failing the join.
                 return http::ok({{"room", j.room}, {"broadcaster_display_name", owner ? owner->display_name : ""}});
               });
             }));

  router.add(Method::post, "/api/v1/broadcasts/{broadcastId}/invite",
             auth::require_caller(guard, [&broadcasts](const Request&, Context& context, const auth::Caller& caller) {
               auto code = broadcasts.invite_code(caller.user_id, context.param("broadcastId"));
               return http::respond(code, [](const std::string& c) { return http::ok({{"invite_code", c}}); });
             }));

  router.add(Method::post, "/api/v1/broadcasts/{broadcastId}/end",
             auth::require_caller(guard, [&broadcasts, record](const Request&, Context& context, const auth::Caller& caller) {
               auto ended = broadcasts.end(caller.user_id, context.param("broadcastId"));
               return http::respond(ended, [&](const domain::Broadcast& b) { return http::ok(record(b)); });
             }));
}

void add_billing_routes(http::Router& router, domain::Billing& billing, const auth::Authenticator& guard) {
  router.add(Method::get, "/api/v1/billing/me",
             auth::require_caller(guard, [&billing](const Request&, Context&, const auth::Caller& caller) {
               // status() returns a plain value, not a Result, so this route answers 200 for any
               // caller who passes the guard.
               const auto status = billing.status(caller.user_id);
               return http::ok({{"plan", domain::plan_name(status.plan)},
                                {"can_broadcast_1440p", status.can_broadcast_1440p},
                                {"premium_price", status.premium_price},
                                {"premium_cycle", status.premium_cycle}});
             }));

  router.add(Method::post, "/api/v1/billing/checkout",
             auth::require_caller(guard, [&billing](const Request&, Context&, const auth::Caller& caller) {
               auto url = billing.checkout(caller.user_id);
               // The checkout URL comes back under checkout_url, and a failure goes through
               // respond's error path.
               return http::respond(url, [](const std::string& u) { return http::ok({{"checkout_url", u}}); });
             }));
}

}  // namespace solva::api
