#pragma once
// The realtime service inside the reference service: the channel registry, the realtime tokens
// that authorise joins, the topic rules answered from the store, the service's own inbox notices
// and the HTTP broadcast fallback. One per process.

#include <string>
#include <vector>

#include "auth/jwt.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "domain/channel_listeners.hpp"
#include "domain/notices.hpp"
#include "realtime/registry.hpp"
#include "realtime/socket.hpp"
#include "realtime/topic_access.hpp"
#include "store/database.hpp"

namespace solva::realtime {

// Realtime tokens are short-lived: the client asks for a new one when it reconnects.
inline constexpr std::chrono::minutes kRealtimeTokenLifetime{10};
// Messages accepted in one HTTP broadcast request.
inline constexpr std::size_t kMaxHttpMessages = 100;

struct RealtimeToken {
  std::string token;
  std::string expires_at;
};

/** Topic rules answered from the store. */
class StoreTopicAccess : public TopicAccess {
 public:
  explicit StoreTopicAccess(store::Database& db) : db_(db) {}
  bool is_channel_member(const std::string& user_id, const std::string& channel_id) const override;
  bool is_conversation_participant(const std::string& user_id, const std::string& conversation_id) const override;

 private:
  store::Database& db_;
};

struct HttpMessage {
  std::string topic;  // channel name, without "realtime:"
  std::string event;
  nlohmann::json payload;
};

class Hub : public domain::Notices, public domain::ChannelListeners {
 public:
  /** `secret` signs realtime tokens (never the API's own); `public_key` is the only apikey accepted. */
  Hub(store::Database& db, std::string secret, std::string public_key, Clock clock);

  RealtimeToken issue_token(const std::string& user_id) const;
  /** The user a realtime token names, when it is valid now. */
  std::optional<std::string> verify_token(std::string_view token) const;

  /** Sends an "inbox" broadcast on "inbox:user:<id>". */
  void send(const std::string& user_id, const nlohmann::json& notice) override;

  /** Drops the user's sockets from these channels' topics ("chat:channel:<id>"). */
  void revoke(const std::string& user_id, const std::vector<std::string>& channel_ids) override;
  /** Drops every socket from the channel's topic. */
  void close(const std::string& channel_id) override;

  bool accepts_key(std::string_view key) const { return !public_key_.empty() && key == public_key_; }
  /** The HTTP fallback: every topic must be open to the token's user (403 otherwise); then each
   *  message goes to the topic's members. */
  Status broadcast(std::string_view token, const std::vector<HttpMessage>& messages);

  Registry& registry() { return registry_; }
  const SocketDeps& socket_deps() const { return socket_deps_; }

 private:
  Registry registry_;
  StoreTopicAccess access_;
  auth::JwtSigner signer_;
  std::string public_key_;
  Clock clock_;
  SocketDeps socket_deps_;
};

}  // namespace solva::realtime
