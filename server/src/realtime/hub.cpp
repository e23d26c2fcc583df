/*
 * Backs the realtime service with the store and its own token signer: StoreTopicAccess answers
 * topic rules with single queries, and Hub issues and verifies realtime tokens, turns the domain's
 * notices and revocations into Registry broadcasts and removals delivered at once, and serves the
 * HTTP broadcast fallback.
 */
#include "realtime/hub.hpp"

namespace solva::realtime {

using nlohmann::json;
using store::Session;

// A user is a member when the channel's guild lists them; an unknown channel gives false.
bool StoreTopicAccess::is_channel_member(const std::string& user_id, const std::string& channel_id) const {
  return store::read(db_, [&](Session& s) {
    return s.query_one("SELECT 1 FROM channels c JOIN guild_members m ON m.guild_id = c.guild_id "
                       "WHERE c.id = ? AND m.user_id = ?",
                       {channel_id, user_id})
        .has_value();
  });
}

// True for either side of the conversation.
bool StoreTopicAccess::is_conversation_participant(const std::string& user_id,
                                                   const std::string& conversation_id) const {
  return store::read(db_, [&](Session& s) {
    return s.query_one("SELECT 1 FROM dm_conversations WHERE id = ? AND (user_a = ? OR user_b = ?)",
                       {conversation_id, user_id, user_id})
        .has_value();
  });
}

// socket_deps_ is declared last, so the registry_, access_ and public_key_ it refers to are
// already built.
Hub::Hub(store::Database& db, std::string secret, std::string public_key, Clock clock)
    : access_(db),
      signer_(std::move(secret)),
      public_key_(std::move(public_key)),
      clock_(std::move(clock)),
      socket_deps_{registry_, [this](std::string_view token) { return verify_token(token); }, access_, public_key_} {}

RealtimeToken Hub::issue_token(const std::string& user_id) const {
  const TimePoint now = clock_();
  const TimePoint expires = now + std::chrono::duration_cast<std::chrono::microseconds>(kRealtimeTokenLifetime);
  const json claims = {{"sub", user_id},
                       {"role", "authenticated"},
                       {"aud", "realtime"},
                       {"iat", unix_seconds(now)},
                       {"exp", unix_seconds(expires)}};
  return {signer_.sign(claims), format_time(expires)};
}

// Beyond signature and expiry, the token must name a string sub and carry aud "realtime".
std::optional<std::string> Hub::verify_token(std::string_view token) const {
  auto claims = signer_.verify(token, clock_());
  if (!claims) return std::nullopt;
  auto sub = claims->find("sub");
  auto aud = claims->find("aud");
  if (sub == claims->end() || !sub->is_string() || aud == claims->end() || *aud != "realtime") return std::nullopt;
  return sub->get<std::string>();
}

// No sender is skipped, so every member of the inbox topic receives the notice.
void Hub::send(const std::string& user_id, const json& notice) {
  deliver(registry_.broadcast(wire_topic("inbox:user:" + user_id), std::nullopt, "inbox", notice));
}

void Hub::revoke(const std::string& user_id, const std::vector<std::string>& channel_ids) {
  for (const auto& channel_id : channel_ids) deliver(registry_.remove(wire_topic("chat:channel:" + channel_id), user_id));
}

void Hub::close(const std::string& channel_id) {
  deliver(registry_.remove(wire_topic("chat:channel:" + channel_id), std::nullopt));
}

// Every topic is checked before any message goes out, so one forbidden topic sends nothing; topics
// arrive without the prefix and wire_topic adds it.
Status Hub::broadcast(std::string_view token, const std::vector<HttpMessage>& messages) {
  auto user = verify_token(token);
  if (!user) return unauthorized("invalid_token", "A valid realtime token is required");
  for (const auto& message : messages) {
    if (const auto decision = authorize_topic(message.topic, *user, access_); !decision.allowed) {
      return forbidden(decision.reason);
    }
  }
  for (const auto& message : messages) {
    deliver(registry_.broadcast(wire_topic(message.topic), std::nullopt, message.event, message.payload));
  }
  return success();
}

}  // namespace solva::realtime
