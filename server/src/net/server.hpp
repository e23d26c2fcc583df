#pragma once
// The only code that touches sockets: an HTTP/1.1 server on Boost.Beast with C++20 coroutines.
// GET, HEAD and OPTIONS requests are handled on the I/O threads, so their handlers must only read (never
// wait for a write). Every other request is handled on a pool of worker threads, where a handler may block
// on a durable commit without stalling other connections.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/message.hpp"

namespace solva::net {

struct Upgrade;  // net/upgrade.hpp: a WebSocket upgrade request with its connection

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8787;  // 0: any free port
  unsigned io_threads = 2;
  // Handlers block while their write waits for the shared durable commit; enough workers keep
  // many commits in one batch.
  unsigned worker_threads = 32;
};

class Server {
 public:
  using Handle = std::function<http::Response(const http::Request&)>;
  /** Takes ownership of an upgraded connection; called on an I/O thread, must not block. */
  using UpgradeHandler = std::function<void(Upgrade&&)>;

  Server(ServerOptions options, Handle handle);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /** WebSocket upgrades for exactly this path go to `handler`; other upgrades answer 404. */
  void on_upgrade(std::string path, UpgradeHandler handler);

  /** Binds and listens; returns the bound port. Throws std::system_error when the address is taken. */
  std::uint16_t listen();

  /** Serves until stop() or SIGINT/SIGTERM. */
  void run();

  /** Safe from any thread. */
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace solva::net
