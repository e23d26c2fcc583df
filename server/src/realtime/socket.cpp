/*
 * Serves one realtime WebSocket. serve_socket checks the apikey and vsn query parameters of the
 * upgrade target and answers a failure with a JSON HTTP error through refuse. Otherwise it moves
 * the TCP socket onto a strand of its own and starts a Socket, whose run coroutine accepts the
 * handshake, hands each incoming message to its Connection, delivers the frames that come back,
 * and delivers on_close once reading fails. Outgoing frames arrive through push from any thread
 * and are posted onto the strand, queued and written one at a time, so queue_, writing_ and open_
 * are only touched on that strand.
 */
#include "realtime/socket.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <deque>

#include "http/message.hpp"
#include "net/upgrade.hpp"

namespace solva::realtime {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Clients send a heartbeat every 25 s; a socket silent for longer than two of them is gone.
constexpr auto kIdleTimeout = 60s;
constexpr auto kHandshakeTimeout = 10s;
constexpr auto kRefusalTimeout = 5s;

// Post-incremented atomically, so sockets accepted at the same time each get a distinct session
// id; the first one is 1.
std::atomic<SessionId> g_next_session{1};

using Stream = websocket::stream<beast::tcp_stream>;

class Socket : public Sink, public std::enable_shared_from_this<Socket> {
 public:
  Socket(tcp::socket socket, Vsn vsn, const SocketDeps& deps) : ws_(std::move(socket)), vsn_(vsn), deps_(deps) {}

  void start(bhttp::request<bhttp::string_body> request) {
    // Built here rather than in the constructor because weak_from_this() is empty until a
    // shared_ptr owns the Socket; the Connection gets a weak reference to this Sink.
    connection_.emplace(g_next_session++, vsn_, weak_from_this(),
                        ConnectionDeps{deps_.registry, deps_.verify_token, deps_.access});
    // The shared_ptr passed into the coroutine keeps the Socket alive until run returns, even
    // though run never reads it.
    asio::co_spawn(ws_.get_executor(), run(shared_from_this(), std::move(request)), asio::detached);
  }

  // Any thread: hops onto the socket's strand, where the queue lives.
  void push(OutFramePtr frame) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->enqueue(std::move(frame));
    });
  }

 private:
  asio::awaitable<void> run([[maybe_unused]] std::shared_ptr<Socket> self, bhttp::request<bhttp::string_body> request) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = kIdleTimeout;
    // The server sends no pings, so the idle timeout closes the stream only when the client itself
    // stops sending.
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    // A message larger than kMaxFrameBytes fails async_read, which ends the read loop like any
    // other error.
    ws_.read_message_max(kMaxFrameBytes);
    ws_.auto_fragment(false);
    beast::error_code ec;
    co_await ws_.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    open_ = true;
    beast::flat_buffer buffer;
    for (;;) {
      co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      const auto data = buffer.cdata();
      std::string_view bytes(static_cast<const char*>(data.data()), data.size());
      deliver(ws_.got_text() ? connection_->on_text(bytes) : connection_->on_binary(bytes));
      buffer.consume(buffer.size());
    }
    // Cleared before on_close, so enqueue drops the frames pushed during teardown; the queue is
    // then emptied of whatever was still waiting.
    open_ = false;
    deliver(connection_->on_close());
    queue_.clear();
    co_return;
  }

  void enqueue(OutFramePtr frame) {
    if (!open_) return;
    if (queue_.size() >= kMaxQueuedFrames) {
      // Too slow to keep up: drop the client; its read loop then ends and cleans up.
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
      return;
    }
    queue_.push_back(std::move(frame));
    // writing_ keeps at most one async_write outstanding; later frames wait in the queue and
    // write_next takes them from the completion handler.
    if (!writing_) write_next();
  }

  void write_next() {
    if (queue_.empty() || !open_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    // The front frame is encoded for this socket's protocol version and stays at the front of the
    // queue until the write's handler pops it.
    const std::string& text = queue_.front()->text(vsn_);
    ws_.text(true);
    ws_.async_write(asio::buffer(text), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!self->queue_.empty()) self->queue_.pop_front();
      if (ec) {
        self->writing_ = false;
        return;
      }
      self->write_next();
    });
  }

  Stream ws_;
  Vsn vsn_;
  const SocketDeps& deps_;
  std::optional<Connection> connection_;
  std::deque<OutFramePtr> queue_;
  bool writing_ = false;
  bool open_ = false;
};

// Answers the upgrade request with a plain HTTP error and closes.
void refuse(net::Upgrade&& upgrade, int status, std::string_view code, std::string_view message) {
  // Stream and response live in shared_ptrs captured by the completion handler, so both survive
  // until the write finishes; the write's error is ignored and the socket is shut down either way.
  auto stream = std::make_shared<beast::tcp_stream>(std::move(upgrade.stream));
  auto response = std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(status),
                                                                         upgrade.request.version());
  response->set(bhttp::field::content_type, "application/json; charset=utf-8");
  response->body() = nlohmann::json{{"error", {{"code", code}, {"message", message}}}}.dump();
  response->keep_alive(false);
  response->prepare_payload();
  stream->expires_after(kRefusalTimeout);
  bhttp::async_write(*stream, *response, [stream, response](beast::error_code, std::size_t) {
    beast::error_code ignored;
    stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
  });
}

}  // namespace

void serve_socket(net::Upgrade&& upgrade, const SocketDeps& deps) {
  http::Request request;
  const auto target = upgrade.request.target();
  http::parse_target(std::string_view(target.data(), target.size()), request);
  const auto key = request.query_param("apikey");
  // An empty configured public key refuses every connection instead of matching a missing or empty
  // apikey.
  if (!key || deps.public_key.empty() || *key != deps.public_key) {
    refuse(std::move(upgrade), 401, "invalid_api_key", "A valid apikey is required");
    return;
  }
  const auto vsn = parse_vsn(request.query_param("vsn"));
  if (!vsn) {
    refuse(std::move(upgrade), 400, "unsupported_version", "vsn must be 1.0.0 or 2.0.0");
    return;
  }
  // Each socket gets a strand of its own: pushes arrive from request-handler threads.
  tcp::socket& raw = upgrade.stream.socket();
  beast::get_lowest_layer(upgrade.stream).expires_never();
  const auto protocol = raw.local_endpoint().protocol();
  // A socket on a new strand of the same executor; assign adopts the released native handle and
  // needs the protocol, which is read from the endpoint before release.
  tcp::socket socket(asio::make_strand(raw.get_executor()));
  socket.assign(protocol, raw.release());
  auto session = std::make_shared<Socket>(std::move(socket), *vsn, deps);
  // Bytes already read past the request head would belong to the WebSocket; clients wait for the
  // handshake answer before sending, so there are none.
  session->start(std::move(upgrade.request));
}

}  // namespace solva::realtime
