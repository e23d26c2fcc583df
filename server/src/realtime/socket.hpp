#pragma once
// The realtime WebSocket endpoint: takes an upgraded connection from net/, checks the public key
// and the protocol version, then feeds frames to a Connection and writes what it answers.

#include <string>

#include "realtime/connection.hpp"

namespace solva::net {
struct Upgrade;
}

namespace solva::realtime {

/// Frames larger than this are refused (the socket closes); hints and presence entries are tiny.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;
/// Frames waiting to be written to one socket; a client that falls this far behind is dropped
/// rather than letting its backlog grow without bound.
inline constexpr std::size_t kMaxQueuedFrames = 4096;

struct SocketDeps {
  Registry& registry;
  TokenVerifier verify_token;
  const TopicAccess& access;
  std::string public_key;  // the only `apikey` accepted
};

/// Serves one upgraded connection until it closes. Must be called on the connection's I/O thread;
/// never blocks. `deps` must outlive the server's I/O.
void serve_socket(net::Upgrade&& upgrade, const SocketDeps& deps);

}  // namespace solva::realtime
