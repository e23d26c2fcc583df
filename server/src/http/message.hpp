#pragma once
// The service's own request and response records: plain data, no sockets, so every handler and the
// router are testable without a network. net/ converts them from and to the wire.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace solva::http {

enum class Method { get, head, post, put, patch, del, options, other };

Method method_from_string(std::string_view name);
std::string_view to_string(Method method);

struct Request {
  Method method = Method::get;
  std::string path;                          // percent-decoded path, no query
  std::map<std::string, std::string> query;  // decoded query parameters (last one wins)
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  /** The first header with this (lower-case) name. */
  std::optional<std::string_view> header(std::string_view lower_name) const;
  std::optional<std::string_view> query_param(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void set_header(std::string name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;
};

/** Splits a request target ("/a%20b?x=1&y=%2B") into a decoded path and decoded query parameters. */
void parse_target(std::string_view target, Request& request);

/** Decodes %XX escapes; with `plus_is_space`, also "+" as in form-encoded query strings. */
std::string percent_decode(std::string_view text, bool plus_is_space);

// Success envelopes: {"data": ...}; listings may add {"meta": ...}.
Response json_response(int status, const nlohmann::json& body);
Response ok(const nlohmann::json& data);
Response created(const nlohmann::json& data);
Response no_content();

}  // namespace solva::http
