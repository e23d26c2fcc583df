#pragma once
// The bearer-token guard for routes: "Authorization: Bearer <token>", checked by an authenticator.

#include <functional>
#include <optional>
#include <string_view>

#include "auth/caller.hpp"
#include "common/result.hpp"
#include "http/router.hpp"

namespace solva::auth {

using Authenticator = std::function<Result<Caller>(std::string_view token)>;
using CallerHandler = std::function<http::Response(const http::Request&, http::Context&, const Caller&)>;

/** The token of an "Authorization: Bearer <token>" header (scheme case-insensitive). */
std::optional<std::string_view> bearer_token(const http::Request& request);

/** A handler that answers 401 unless the request carries a token the authenticator accepts. */
http::Handler require_caller(Authenticator authenticate, CallerHandler handler);

}  // namespace solva::auth
