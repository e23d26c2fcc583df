#pragma once
// A WebSocket upgrade handed over by the HTTP server, for code that speaks WebSocket (realtime/).

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace solva::net {

struct Upgrade {
  boost::beast::tcp_stream stream;
  boost::beast::http::request<boost::beast::http::string_body> request;
  boost::beast::flat_buffer buffer;  // bytes already read past the request
};

}  // namespace solva::net
