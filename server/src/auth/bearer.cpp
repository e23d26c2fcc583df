/*
 * Pulls a bearer token out of the Authorization header and wraps route handlers so that they run
 * only after an authenticator turns that token into a Caller. A missing token or a rejected one
 * ends the request with an error response before the inner handler is called.
 */
#include "auth/bearer.hpp"

#include "common/text.hpp"
#include "http/errors.hpp"

namespace solva::auth {

std::optional<std::string_view> bearer_token(const http::Request& request) {
  auto header = request.header("authorization");
  if (!header) return std::nullopt;
  std::string_view value = trim(*header);
  constexpr std::string_view scheme = "bearer ";
  // The trimmed header must be longer than "bearer ", so "Bearer" alone fails. Only the scheme is
  // lower-cased for the comparison; the token keeps its case.
  if (value.size() <= scheme.size() || ascii_lower(value.substr(0, scheme.size())) != scheme) return std::nullopt;
  auto token = trim(value.substr(scheme.size()));
  if (token.empty()) return std::nullopt;
  return token;
}

http::Handler require_caller(Authenticator authenticate, CallerHandler handler) {
  return [authenticate = std::move(authenticate), handler = std::move(handler)](const http::Request& request,
                                                                                   http::Context& context) {
    auto token = bearer_token(request);
    if (!token) return http::error_response(unauthorized());
    auto caller = authenticate(*token);
    if (!caller) return http::error_response(caller.error());
    return handler(request, context, caller.value());
  };
}

}  // namespace solva::auth
