/*
 * Holds the list of allowed origins. It answers CORS preflights with a 204 or 403, and decorate
 * adds Access-Control-Allow-Origin to ordinary responses. An origin is allowed only on an exact
 * string match with a configured entry or the desktop app origin.
 */
#include "http/cors.hpp"

#include <algorithm>

#include "http/errors.hpp"

namespace solva::http {

namespace {
// Preflight answers may be cached by the browser for ten minutes.
constexpr std::string_view kPreflightMaxAgeSeconds = "600";
constexpr std::string_view kAllowedMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
constexpr std::string_view kAllowedHeaders = "Authorization, Content-Type, apikey, ngrok-skip-browser-warning";
}  // namespace

Cors::Cors(std::vector<std::string> extra_origins) : origins_(std::move(extra_origins)) {
  // Trailing slashes are stripped so that a configured "…/" entry matches a browser Origin header,
  // which carries no path.
  origins_.emplace_back(kDesktopAppOrigin);
  for (auto& origin : origins_)
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
}

bool Cors::allows(std::string_view origin) const {
  // The comparison is exact and case-sensitive.
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool Cors::is_preflight(const Request& request) {
  return request.method == Method::options && request.header("origin") &&
         request.header("access-control-request-method");
}

Response Cors::preflight(const Request& request) const {
  // A missing Origin header is looked up as an empty string.
  auto origin = request.header("origin").value_or("");
  if (!allows(origin)) return error_response(forbidden("Origin not allowed"));
  Response response = no_content();
  response.set_header("Access-Control-Allow-Origin", std::string(origin));
  response.set_header("Access-Control-Allow-Methods", std::string(kAllowedMethods));
  response.set_header("Access-Control-Allow-Headers", std::string(kAllowedHeaders));
  response.set_header("Access-Control-Max-Age", std::string(kPreflightMaxAgeSeconds));
  // Vary: Origin keeps caches from reusing an answer made for one origin for another.
  response.set_header("Vary", "Origin");
  return response;
}

void Cors::decorate(const Request& request, Response& response) const {
  auto origin = request.header("origin");
  // A disallowed or absent origin leaves the response without CORS headers.
  if (!origin || !allows(*origin)) return;
  response.set_header("Access-Control-Allow-Origin", std::string(*origin));
  response.set_header("Vary", "Origin");
}

}  // namespace solva::http
