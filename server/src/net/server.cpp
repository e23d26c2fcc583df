/*
 * Runs an HTTP/1.1 server on Boost.Asio coroutines. An accept loop spawns one coroutine per
 * connection, which reads requests under size and time limits, gives WebSocket upgrades on
 * registered paths to their handler, and answers the rest through the shared handle. GET, HEAD and
 * OPTIONS run on the I/O thread, other methods on the worker pool. Oversized or malformed requests
 * get a JSON refusal and the connection closes; stop posts its shutdown onto the I/O context.
 */
#include "net/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cctype>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "net/upgrade.hpp"

namespace solva::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Largest request body accepted; larger ones answer 413 before the body is read.
constexpr std::uint64_t kMaxBodyBytes = 1024 * 1024;
// Largest request head (request line and headers); protects memory from endless headers.
constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;
// Time allowed to receive one whole request, and to wait for the next one on a kept-alive connection.
constexpr auto kReadTimeout = 30s;
// Time allowed to send one response to a slow reader.
constexpr auto kWriteTimeout = 30s;
// After refusing a request early (413), how much of its unread body to swallow so the client gets to read
// the answer instead of a connection reset.
constexpr std::size_t kDrainBytes = 4 * 1024 * 1024;
// The deadline is set once before draining, so a client that keeps sending cannot hold the
// connection longer than this.
constexpr auto kDrainTimeout = 2s;

http::Request to_request(bhttp::request<bhttp::string_body>&& in) {
  http::Request out;
  out.method = http::method_from_string(std::string_view(in.method_string().data(), in.method_string().size()));
  auto target = in.target();
  http::parse_target(std::string_view(target.data(), target.size()), out);
  out.headers.reserve(8);
  for (const auto& field : in) {
    std::string name(field.name_string().data(), field.name_string().size());
    // Lower-casing here is what lets Request::header compare names exactly.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers.emplace_back(std::move(name), std::string(field.value().data(), field.value().size()));
  }
  out.body = std::move(in.body());
  return out;
}

bhttp::response<bhttp::string_body> to_beast(http::Response&& in, unsigned version, bool keep_alive, bool head) {
  bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(in.status), version};
  for (auto& [name, value] : in.headers) out.set(name, value);
  out.keep_alive(keep_alive);
  // For HEAD the body is dropped but Content-Length still reports its size, as the GET would.
  if (head) {
    out.content_length(in.body.size());
  } else {
    out.body() = std::move(in.body);
    out.prepare_payload();
  }
  return out;
}

http::Response plain_error(int status, std::string_view code, std::string_view message) {
  http::Response response;
  response.status = status;
  response.set_header("Content-Type", "application/json; charset=utf-8");
  response.body = std::string(R"({"error":{"code":")") + std::string(code) + R"(","message":")" +
                  std::string(message) + R"("}})";
  return response;
}

}  // namespace

struct Server::Impl {
  ServerOptions options;
  Handle handle;
  asio::io_context io;
  asio::thread_pool workers;
  tcp::acceptor acceptor{io};
  asio::signal_set signals{io, SIGINT, SIGTERM};
  std::map<std::string, UpgradeHandler, std::less<>> upgrades;

  // Members initialise in declaration order, so options is already filled when workers reads
  // worker_threads.
  Impl(ServerOptions o, Handle h) : options(std::move(o)), handle(std::move(h)), workers(options.worker_threads) {}

  asio::awaitable<void> accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      // Closing the acceptor in stop ends the loop here.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) continue;  // a connection that failed while being accepted (reset, out of descriptors)
      // Turns off Nagle's algorithm so small responses leave at once; a failure only sets ec,
      // which is not checked.
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(io, serve_connection(std::move(socket)), asio::detached);
    }
  }

  // The request is captured by reference, which holds because the caller awaits the result while
  // the request is still alive.
  asio::awaitable<http::Response> handle_on_worker(const http::Request& request) {
    co_return co_await asio::co_spawn(
        workers, [this, &request]() -> asio::awaitable<http::Response> { co_return handle(request); },
        asio::use_awaitable);
  }

  asio::awaitable<void> send(beast::tcp_stream& stream, bhttp::response<bhttp::string_body>& response,
                             beast::error_code& ec) {
    stream.expires_after(kWriteTimeout);
    co_await bhttp::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
  }

  // Sends a refusal for a request whose rest cannot be read, then closes the connection politely.
  asio::awaitable<void> refuse(beast::tcp_stream& stream, http::Response&& refusal) {
    beast::error_code ec;
    // Sent as HTTP/1.1 without keep-alive, because the unread rest of the request leaves the
    // stream unusable.
    auto response = to_beast(std::move(refusal), 11, false, false);
    co_await send(stream, response, ec);
    if (ec) co_return;
    // After half-closing, incoming bytes are read and discarded until an error, the drain deadline
    // or kDrainBytes is reached.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    std::vector<char> sink(64 * 1024);
    std::size_t drained = 0;
    stream.expires_after(kDrainTimeout);
    while (!ec && drained < kDrainBytes)
      drained += co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
  }

  asio::awaitable<void> serve_connection(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      // A fresh parser for each request, while buffer persists across requests because it may
      // already hold the start of the next one.
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(kMaxBodyBytes);
      parser.header_limit(kMaxHeaderBytes);
      stream.expires_after(kReadTimeout);
      co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == bhttp::error::body_limit) {
        co_await refuse(stream, plain_error(413, "payload_too_large", "Request body is larger than 1 MiB"));
        co_return;
      }
      if (ec == bhttp::error::header_limit) {
        co_await refuse(stream, plain_error(431, "headers_too_large", "Request headers are too large"));
        co_return;
      }
      // These mean the peer left, went quiet or closed mid-message, so the connection ends without
      // an answer.
      if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset ||
          ec == asio::error::eof || ec == bhttp::error::partial_message)
        break;
      if (ec) {
        co_await refuse(stream, plain_error(400, "bad_request", "Malformed HTTP request"));
        co_return;
      }

      // An upgrade to an unregistered path falls through and is answered like a normal request.
      if (beast::websocket::is_upgrade(parser.get())) {
        auto target = parser.get().target();
        std::string_view path(target.data(), target.size());
        // Upgrade paths are matched without the query and without percent-decoding.
        path = path.substr(0, path.find('?'));
        auto found = upgrades.find(path);
        if (found != upgrades.end()) {
          // The deadline is cleared because the upgrade handler now owns the stream, the parsed
          // request and any bytes read past it.
          stream.expires_never();
          found->second(Upgrade{std::move(stream), parser.release(), std::move(buffer)});
          co_return;
        }
      }

      // Version, keep-alive and the HEAD flag are read before release moves the message out of the
      // parser.
      unsigned version = parser.get().version();
      bool keep_alive = parser.get().keep_alive();
      bool head = parser.get().method() == bhttp::verb::head;
      http::Request request = to_request(parser.release());
      // Reads are answered right here: handing them to a worker costs more in thread switches than they take.
      bool read_only = request.method == http::Method::get || request.method == http::Method::head ||
                       request.method == http::Method::options;
      // (An if rather than ?: around co_await: GCC 12 miscompiles co_await inside a conditional expression.)
      http::Response reply;
      if (read_only) reply = handle(request);
      else reply = co_await handle_on_worker(request);
      auto response = to_beast(std::move(reply), version, keep_alive, head);
      co_await send(stream, response, ec);
      // On a write error or without keep-alive the loop ends and only the send side is shut down.
      if (ec || !keep_alive) break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
};

Server::Server(ServerOptions options, Handle handle)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handle))) {}

Server::~Server() {
  stop();
  impl_->workers.join();
}

void Server::on_upgrade(std::string path, UpgradeHandler handler) {
  // A later registration on the same path replaces the earlier one.
  impl_->upgrades[std::move(path)] = std::move(handler);
}

std::uint16_t Server::listen() {
  // make_address throws on a host that is not a numeric IPv4 or IPv6 address; host names are not
  // resolved.
  tcp::endpoint endpoint{asio::ip::make_address(impl_->options.host), impl_->options.port};
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  return impl_->acceptor.local_endpoint().port();
}

void Server::run() {
  // The first SIGINT or SIGTERM calls stop; a cancelled wait, which stop itself causes, does
  // nothing.
  impl_->signals.async_wait([this](const beast::error_code& ec, int) {
    if (!ec) stop();
  });
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  std::vector<std::thread> extra;
  // The calling thread counts as one of the io_threads, so io_threads minus one extra threads
  // start; with 0 or 1 the caller runs alone.
  for (unsigned i = 1; i < impl_->options.io_threads; ++i) extra.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  // io.stop makes run return on every thread, so these joins finish after a stop.
  for (auto& thread : extra) thread.join();
}

void Server::stop() {
  // Posting runs the shutdown on an I/O thread, where the acceptor and signal set are otherwise
  // used.
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    impl->signals.cancel(ec);
    // Stopping the context ends run without waiting for open connections' coroutines to finish.
    impl->io.stop();
  });
}

}  // namespace solva::net
