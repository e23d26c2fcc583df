/*
 * Registers the account HTTP routes on a router. Each handler reads the JSON body, calls the
 * shared domain::Accounts and turns its Result into a response. Register, login and refresh answer
 * with a session payload through one helper, and logout needs only the refresh token. Heartbeat,
 * me and profile are wrapped by require_caller, using an authenticator built from the same
 * Accounts, so they run only with a resolved caller. Every handler captures Accounts by reference,
 * so it must outlive the router.
 */
#include "api/account_routes.hpp"

#include "api/records.hpp"
#include "auth/bearer.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace solva::api {

using http::Context;
using http::Method;
using http::Request;
using http::Response;

auth::Authenticator authenticator(domain::Accounts& accounts) {
  return [&accounts](std::string_view token) { return accounts.authenticate(token); };
}

void add_account_routes(http::Router& router, domain::Accounts& accounts) {
  // Shared by the three session routes; only the status differs: 201 for register, 200 for login
  // and refresh. A failed Result becomes an error response through respond.
  auto session_answer = [&accounts](int status, const Result<domain::SessionGrant>& grant) {
    return http::respond(grant, [&](const domain::SessionGrant& g) {
      return http::json_response(status, {{"data", session_payload(g, accounts)}});
    });
  };

  router.add(Method::post, "/api/v1/auth/register", [&accounts, session_answer](const Request& request, Context&) {
    auto body = http::parse_object(request);
    if (!body) return http::error_response(body.error());
    http::Fields fields(*body);
    auto email = fields.text("email");
    auto username = fields.text("username");
    // The second argument marks display_name optional; when absent it is sent as an empty string.
    auto display_name = fields.text("display_name", true);
    auto password = fields.text("password");
    // Fields gathers problems across all reads and is checked once, so the values below are
    // dereferenced only when every required field was present.
    if (fields.has_problems()) return http::error_response(fields.error());
    return session_answer(201, accounts.sign_up({*email, *username, display_name.value_or(""), *password}));
  });

  router.add(Method::post, "/api/v1/auth/login", [&accounts, session_answer](const Request& request, Context&) {
    auto body = http::parse_object(request);
    if (!body) return http::error_response(body.error());
    http::Fields fields(*body);
    auto email = fields.text("email");
    auto password = fields.text("password");
    if (fields.has_problems()) return http::error_response(fields.error());
    return session_answer(200, accounts.sign_in(*email, *password));
  });

  router.add(Method::post, "/api/v1/auth/refresh", [&accounts, session_answer](const Request& request, Context&) {
    auto token = http::one_text(request, "refresh_token");
    if (!token) return http::error_response(token.error());
    return session_answer(200, accounts.refresh(*token));
  });

  // Signing out needs only the refresh token (the client may no longer hold a valid access token).
  router.add(Method::post, "/api/v1/auth/logout", [&accounts](const Request& request, Context&) {
    auto token = http::one_text(request, "refresh_token");
    if (!token) return http::error_response(token.error());
    // The outcome of sign_out is not inspected; the route always answers 204.
    accounts.sign_out(*token);
    return http::no_content();
  });

  auto guard = authenticator(accounts);

  router.add(Method::post, "/api/v1/auth/heartbeat",
             auth::require_caller(guard, [&accounts](const Request&, Context&, const auth::Caller& caller) {
               accounts.heartbeat(caller.user_id);
               return http::no_content();
             }));

  router.add(Method::get, "/api/v1/auth/me",
             auth::require_caller(guard, [&accounts](const Request&, Context&, const auth::Caller& caller) {
               auto user = accounts.find(caller.user_id);
               // A caller whose account can no longer be found is answered as unauthorized.
               if (!user) return http::error_response(unauthorized());
               return http::ok(own_user(*user, accounts));
             }));

  router.add(Method::patch, "/api/v1/auth/profile",
             auth::require_caller(guard, [&accounts](const Request& request, Context&, const auth::Caller& caller) {
               auto display_name = http::one_text(request, "display_name");
               if (!display_name) return http::error_response(display_name.error());
               // A failed rename becomes an error response; success returns the updated user.
               return http::respond(accounts.set_display_name(caller.user_id, *display_name),
                                    [&](const domain::User& user) { return http::ok(own_user(user, accounts)); });
             }));
}

}  // namespace solva::api
