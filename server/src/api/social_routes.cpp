/*
 * Registers the direct-message and friend endpoints, all behind the shared bearer guard. The
 * domain calls return user ids rather than users, so each response creates its own Summaries
 * cache. That cache looks up each distinct id once and reuses its user_summary for every record
 * that mentions it. DM paging is read by page_query, whose rules differ from page_request in the
 * community routes.
 */
#include "api/social_routes.hpp"

#include <charconv>
#include <map>

#include "api/records.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace solva::api {

using http::Context;
using http::Method;
using http::Request;
using http::Response;
using nlohmann::json;

namespace {

/** User summaries looked up once per response. */
class Summaries {
 public:
  // Holds a reference to accounts, so an instance must not outlive the request it serves.
  explicit Summaries(const domain::Accounts& accounts) : accounts_(accounts) {}
  // With 50 messages from two authors, a page costs two lookups. An id whose user is not found is
  // cached as null, so it is not looked up again.
  json of(const std::optional<std::string>& user_id) {
    // An absent id gives null without any lookup.
    if (!user_id) return nullptr;
    auto it = cache_.find(*user_id);
    if (it == cache_.end()) {
      auto user = accounts_.find(*user_id);
      it = cache_.emplace(*user_id, user ? user_summary(*user, accounts_) : json(nullptr)).first;
    }
    return it->second;
  }

 private:
  const domain::Accounts& accounts_;
  std::map<std::string, json> cache_;
};

// author is null when author_id is absent or the user no longer exists.
json message_record(const domain::DmMessage& message, Summaries& users) {
  return {{"id", message.id},
          {"body", message.body},
          {"kind", message.kind},
          {"created_at", message.created_at},
          {"author", users.of(message.author_id)}};
}

json conversation_record(const domain::Conversation& conversation, Summaries& users) {
  return {{"id", conversation.id}, {"other_user", users.of(conversation.other_user_id)}};
}

json request_record(const domain::FriendRequest& request, Summaries& users) {
  return {{"id", request.id},
          {"from_user", users.of(request.from_user_id)},
          {"to_user", users.of(request.to_user_id)},
          {"created_at", request.created_at}};
}

Response status_response(const Status& status) {
  return status ? http::no_content() : http::error_response(status.error());
}

/** Reads the paging query: cursor, before (message cursors), limit, latest. */
Result<domain::PageQuery> page_query(const Request& request) {
  domain::PageQuery query;
  // "cursor" fills after and "before" fills before. Unlike page_request, an empty value is still
  // passed to decode_cursor.
  for (const char* name : {"cursor", "before"}) {
    if (auto text = request.query_param(name)) {
      auto cursor = domain::decode_cursor(*text, name);
      if (!cursor) return cursor.error();
      (std::string_view(name) == "cursor" ? query.after : query.before) = *cursor;
    }
  }
  if (auto limit = request.query_param("limit")) {
    int value = 0;
    auto [end, ec] = std::from_chars(limit->data(), limit->data() + limit->size(), value);
    // limit is overwritten only when the value parses completely and lies between 1 and
    // kMaxDmPageSize; otherwise PageQuery keeps its own default.
    if (ec != std::errc() || end != limit->data() + limit->size() || value < 1 || value > domain::kMaxDmPageSize) {
      return validation("limit", "Limit must be a whole number from 1 to 100");
    }
    query.limit = value;
  }
  // Only the exact text "true" sets latest, so "1" does not. An absent parameter compares unequal
  // and gives false. Unlike page_request, after and before are not cleared here.
  query.latest = request.query_param("latest") == "true";
  return query;
}

}  // namespace

void add_direct_message_routes(http::Router& router, domain::DirectMessages& dms, domain::Accounts& accounts,
                               const auth::Authenticator& guard) {
  router.add(Method::get, "/api/v1/dms", auth::require_caller(guard, [&](const Request&, Context&, const auth::Caller& caller) {
    Summaries users(accounts);
    json list = json::array();
    for (const auto& conversation : dms.list(caller.user_id)) list.push_back(conversation_record(conversation, users));
    return http::ok(list);
  }));

  router.add(Method::post, "/api/v1/dms", auth::require_caller(guard, [&](const Request& request, Context&, const auth::Caller& caller) {
    auto username = http::one_text(request, "username");
    if (!username) return http::error_response(username.error());
    bool created = false;
    // open reports through created whether a new conversation was made. A new one answers 201, and
    // an existing one answers 200 with the same record.
    auto conversation = dms.open(caller.user_id, *username, &created);
    return http::respond(conversation, [&](const domain::Conversation& c) {
      Summaries users(accounts);
      return created ? http::created(conversation_record(c, users)) : http::ok(conversation_record(c, users));
    });
  }));

  router.add(Method::get, "/api/v1/dms/{conversationId}/messages",
             auth::require_caller(guard, [&](const Request& request, Context& context, const auth::Caller& caller) {
               auto query = page_query(request);
               if (!query) return http::error_response(query.error());
               auto page = dms.messages(caller.user_id, context.param("conversationId"), *query);
               return http::respond(page, [&](const domain::DmPage& p) {
                 Summaries users(accounts);
                 json data = json::array();
                 for (const auto& message : p.messages) data.push_back(message_record(message, users));
                 json meta = {{"next_cursor", nullptr}, {"prev_cursor", nullptr}};
                 if (!p.messages.empty()) {
                   // Cursors come from the edges of the page: next from the last message when
                   // newer ones exist, prev from the first when older ones exist. An empty page
                   // leaves both null whatever the flags say.
                   if (p.has_newer) meta["next_cursor"] = domain::encode_cursor({p.messages.back().created_at, p.messages.back().id});
                   if (p.has_older) meta["prev_cursor"] = domain::encode_cursor({p.messages.front().created_at, p.messages.front().id});
                 }
                 return http::json_response(200, {{"data", data}, {"meta", meta}});
               });
             }));

  router.add(Method::post, "/api/v1/dms/{conversationId}/messages",
             auth::require_caller(guard, [&](const Request& request, Context& context, const auth::Caller& caller) {
               auto text = http::one_text(request, "body");
               if (!text) return http::error_response(text.error());
               auto message = dms.send(caller.user_id, context.param("conversationId"), *text);
               return http::respond(message, [&](const domain::DmMessage& m) {
                 Summaries users(accounts);
                 return http::created(message_record(m, users));
               });
             }));

  // One handler is registered for both methods. method is captured by value, so PUT hides the
  // conversation and DELETE unhides it.
  for (const auto method : {Method::put, Method::del}) {
    router.add(method, "/api/v1/dms/{conversationId}/hidden",
               auth::require_caller(guard, [&dms, method](const Request&, Context& context, const auth::Caller& caller) {
                 return status_response(dms.set_hidden(caller.user_id, context.param("conversationId"), method == Method::put));
               }));
  }
}

void add_friend_routes(http::Router& router, domain::Friends& friends, domain::Accounts& accounts, const auth::Authenticator& guard) {
  router.add(Method::get, "/api/v1/friends", auth::require_caller(guard, [&](const Request&, Context&, const auth::Caller& caller) {
    Summaries users(accounts);
    json list = json::array();
    // Friends whose account is no longer found are left out of the list instead of showing as
    // null.
    for (const auto& id : friends.list(caller.user_id)) {
      json summary = users.of(id);
      if (!summary.is_null()) list.push_back(summary);
    }
    return http::ok(list);
  }));

  router.add(Method::del, "/api/v1/friends/{userId}",
             auth::require_caller(guard, [&](const Request&, Context& context, const auth::Caller& caller) {
               return status_response(friends.unfriend(caller.user_id, context.param("userId")));
             }));

  router.add(Method::get, "/api/v1/friends/requests",
             auth::require_caller(guard, [&](const Request& request, Context&, const auth::Caller& caller) {
               // box defaults to incoming; any value other than incoming or outgoing is a 422.
               const auto box = request.query_param("box").value_or("incoming");
               if (box != "incoming" && box != "outgoing") {
                 return http::error_response(validation("box", "box must be incoming or outgoing"));
               }
               Summaries users(accounts);
               json list = json::array();
               for (const auto& r : friends.requests(caller.user_id, box == "incoming" ? domain::RequestBox::incoming
                                                                                         : domain::RequestBox::outgoing)) {
                 list.push_back(request_record(r, users));
               }
               return http::ok(list);
             }));

  router.add(Method::post, "/api/v1/friends/requests",
             auth::require_caller(guard, [&](const Request& request, Context&, const auth::Caller& caller) {
               auto username = http::one_text(request, "username");
               if (!username) return http::error_response(username.error());
               // A sent request answers 201 with both users' summaries.
               auto sent = friends.send(caller.user_id, *username);
               return http::respond(sent, [&](const domain::FriendRequest& r) {
                 Summaries users(accounts);
                 return http::created(request_record(r, users));
               });
             }));

  router.add(Method::post, "/api/v1/friends/requests/{requestId}/accept",
             auth::require_caller(guard, [&](const Request&, Context& context, const auth::Caller& caller) {
               // Accepting answers 200 with the request record.
               auto accepted = friends.accept(caller.user_id, context.param("requestId"));
               return http::respond(accepted, [&](const domain::FriendRequest& r) {
                 Summaries users(accounts);
                 return http::ok(request_record(r, users));
               });
             }));

  router.add(Method::post, "/api/v1/friends/requests/{requestId}/decline",
             auth::require_caller(guard, [&](const Request&, Context& context, const auth::Caller& caller) {
               // Declining and cancelling return only a Status and answer an empty 204 on success.
               return status_response(friends.decline(caller.user_id, context.param("requestId")));
             }));

  router.add(Method::del, "/api/v1/friends/requests/{requestId}",
             auth::require_caller(guard, [&](const Request&, Context& context, const auth::Caller& caller) {
               return status_response(friends.cancel(caller.user_id, context.param("requestId")));
             }));
}

}  // namespace solva::api
