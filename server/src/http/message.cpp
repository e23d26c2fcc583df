/*
 * Converts between text and the Method enum, looks up headers and query values, splits request
 * targets into a decoded path and query map, and builds JSON response envelopes. Request headers
 * are compared exactly because their names arrive lower-cased, while Response headers compare
 * case-insensitively so set_header replaces a header whatever its case.
 */
#include "http/message.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace solva::http {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Casting to unsigned char first keeps bytes above 0x7F from reaching tolower as
           // negative values, which it does not accept.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Method method_from_string(std::string_view name) {
  static const std::pair<std::string_view, Method> table[] = {
      {"GET", Method::get},     {"HEAD", Method::head},   {"POST", Method::post},       {"PUT", Method::put},
      {"PATCH", Method::patch}, {"DELETE", Method::del},  {"OPTIONS", Method::options},
  };
  // Names are matched case-sensitively, so "get" becomes Method::other.
  for (const auto& [text, method] : table)
    if (text == name) return method;
  return Method::other;
}

std::string_view to_string(Method method) {
  switch (method) {
    case Method::get: return "GET";
    case Method::head: return "HEAD";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::patch: return "PATCH";
    case Method::del: return "DELETE";
    case Method::options: return "OPTIONS";
    case Method::other: break;
  }
  return "OTHER";
}

std::optional<std::string_view> Request::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

std::optional<std::string_view> Request::query_param(std::string_view name) const {
  auto found = query.find(std::string(name));
  if (found == query.end()) return std::nullopt;
  return found->second;
}

void Response::set_header(std::string name, std::string value) {
  for (auto& [existing, old] : headers) {
    // The first header with the same name ignoring case is updated in place, keeping its position
    // and its original spelling.
    if (iequals(existing, name)) {
      old = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [existing, value] : headers)
    if (iequals(existing, name)) return value;
  return std::nullopt;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs two characters after the percent sign; a trailing "%", "%4" or a non-hex
    // digit is copied as is. Decoded bytes are not looked at again, so "a%2Bb" gives "a+b" even
    // with plus_is_space.
    if (c == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

void parse_target(std::string_view target, Request& request) {
  auto question = target.find('?');
  // The path is decoded without plus handling, so "+" stays in the path; clearing the query map
  // below drops parameters left from an earlier target.
  request.path = percent_decode(target.substr(0, question), false);
  request.query.clear();
  if (question == std::string_view::npos) return;
  std::string_view rest = target.substr(question + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    // Empty pairs from "&&" or a trailing "&" are skipped.
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    // A key without "=" maps to an empty value, and a repeated key is overwritten by the later
    // one, so "?x=1&x=2" yields x=2.
    std::string value = eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1), true);
    request.query[std::move(key)] = std::move(value);
  }
}

Response json_response(int status, const nlohmann::json& body) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  // The replace handler swaps invalid UTF-8 in strings for U+FFFD instead of throwing while
  // dumping.
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

Response ok(const nlohmann::json& data) { return json_response(200, {{"data", data}}); }
Response created(const nlohmann::json& data) { return json_response(201, {{"data", data}}); }

Response no_content() {
  Response response;
  response.status = 204;
  return response;
}

}  // namespace solva::http
