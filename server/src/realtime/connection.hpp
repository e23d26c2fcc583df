#pragma once
// One realtime socket's protocol: what each incoming frame does and which frames it causes.
// Pure: the socket code feeds it decoded bytes and delivers what it returns.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "realtime/frame.hpp"
#include "realtime/registry.hpp"
#include "realtime/topic_access.hpp"

namespace solva::realtime {

/// Channels one socket may hold at once. The message alerts join every text channel and
/// conversation of a user, so this is generous; it bounds what one socket can make the
/// registry hold.
inline constexpr std::size_t k_max_topics_per_socket = 512;

/// The user a realtime token names, or nullopt when the token is not valid now.
using TokenVerifier = std::function<std::optional<std::string>(std::string_view token)>;

struct ConnectionDeps {
  Registry& registry;
  TokenVerifier verify_token;
  const TopicAccess& access;
};

class Connection {
 public:
  Connection(SessionId id, Vsn vsn, std::weak_ptr<Sink> self, ConnectionDeps deps);

  Deliveries on_text(std::string_view text);
  Deliveries on_binary(std::string_view bytes);
  Deliveries on_frame(const Frame& frame);
  /// The socket closed: leaves every channel, untracking its presence.
  Deliveries on_close();

  SessionId id() const { return id_; }
  Vsn vsn() const { return vsn_; }
  /// Frames dropped because they could not be decoded or had the wrong shape.
  std::size_t malformed() const { return malformed_; }

 private:
  Deliveries handle_join(const Frame& frame);
  Deliveries handle_leave(const Frame& frame);
  Deliveries handle_broadcast(const Frame& frame);
  Deliveries handle_presence(const Frame& frame);
  Deliveries reply(const Frame& to, const std::string& status, nlohmann::json response);
  Deliveries reply_error(const Frame& to, const std::string& reason);
  Deliveries to_self(Frame frame);

  SessionId id_;
  Vsn vsn_;
  std::weak_ptr<Sink> self_;
  ConnectionDeps deps_;
  std::optional<std::string> socket_token_;
  std::map<std::string, bool> ack_by_topic_;  // joined topics and whether broadcasts are acknowledged
  std::size_t malformed_ = 0;
};

}  // namespace solva::realtime
