// The HTTP server on a real loopback socket: limits and malformed requests at the wire level.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "net/server.hpp"

namespace solva::net {
namespace {

// Runs a real Server on a loopback port chosen by the OS, with two worker threads. Its handler
// counts every call and answers 200: hello for non-POST requests, or the POST body's byte count.
// Tests can therefore tell which requests reached the handler and what length it saw.
class RunningServer {
 public:
  RunningServer()
      : server_({.host = "127.0.0.1", .port = 0, .worker_threads = 2}, [this](const http::Request& request) {
          ++handled;
          http::Response response;
          response.status = 200;
          response.body = request.method == http::Method::post ? std::to_string(request.body.size()) : "hello";
          return response;
        }) {
    // listen binds first so the chosen port is known before run starts on its own thread.
    port = server_.listen();
    thread_ = std::thread([this] { server_.run(); });
  }
  // stop ends run so that join can return; without it the destructor would wait on the thread.
  ~RunningServer() {
    server_.stop();
    thread_.join();
  }

  std::uint16_t port = 0;
  // Atomic because the handler increments it on worker threads while the test thread reads it.
  std::atomic<int> handled{0};

 private:
  Server server_;
  std::thread thread_;
};

/** Sends raw bytes and reads until the server closes or 5 s pass. */
std::string round_trip(std::uint16_t port, const std::string& bytes, bool half_close = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A 5-second receive timeout keeps a silent server from hanging the test in the read loop.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "connect failed";
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse before reading everything
    sent += static_cast<std::size_t>(n);
  }
  // Half-closing tells the server no more bytes are coming, so it sees end of input; false keeps
  // the write side open.
  if (half_close) ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  // Reads until the server closes, an error occurs or the timeout expires, whichever comes first.
  for (;;) {
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

TEST(HttpServer, AnswersAndKeepsConnectionsAlive) {
  RunningServer server;
  // Two pipelined requests in one write; the POST's body abc makes its answer body 3.
  std::string two = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
  auto reply = round_trip(server.port, two);
  EXPECT_EQ(reply.find("HTTP/1.1 200"), 0u) << reply;
  EXPECT_NE(reply.find("hello"), std::string::npos);
  EXPECT_NE(reply.find("\r\n\r\n3"), std::string::npos) << "second request on the same connection";
  // A count of 2 shows both pipelined requests reached the handler.
  EXPECT_EQ(server.handled, 2);
}

TEST(HttpServer, RefusesWhatItCannotRead) {
  RunningServer server;
  struct Case {
    std::string what;
    std::string bytes;
    std::string status;
  };
  // One byte over 1 MiB, so the first three cases sit just past or far past the limit.
  const std::string big(1024 * 1024 + 1, 'x');
  const std::vector<Case> cases = {
      {"body over 1 MiB", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big,
       "413"},
      {"declared over 1 MiB", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n", "413"},
      {"chunked over 1 MiB",
       "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n" + big + "\r\n0\r\n\r\n", "413"},
      {"garbage request line", "HELLO\r\n\r\n", "400"},
      {"bad header", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", "400"},
      {"bad content length", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: ten\r\n\r\n", "400"},
      {"huge headers", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", "431"},
  };
  // The first 12 bytes of a reply are HTTP/1.1, a space and the three-digit status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = round_trip(server.port, c.bytes);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << reply.substr(0, 200);
  }
  // None of the refused requests reached the handler.
  EXPECT_EQ(server.handled, 0);
  // Exactly 1 MiB is accepted, and the server still serves after all that.
  std::string limit(1024 * 1024, 'y');
  // Connection: close makes the server end the connection after replying, which ends the read
  // loop; 1048576 in the reply is the body length the handler saw.
  auto accepted = round_trip(server.port, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                            std::to_string(limit.size()) + "\r\nConnection: close\r\n\r\n" + limit);
  EXPECT_EQ(accepted.substr(0, 12), "HTTP/1.1 200");
  EXPECT_NE(accepted.find("1048576"), std::string::npos);
  EXPECT_EQ(round_trip(server.port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").substr(0, 12),
            "HTTP/1.1 200");
}

}  // namespace
}  // namespace solva::net
