/*
 * Maps each ErrorKind to its HTTP status and wraps an Error in the JSON error envelope.
 */
#include "http/errors.hpp"

#include <nlohmann/json.hpp>

namespace solva::http {

int status_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::bad_request: return 400;
    case ErrorKind::unauthorized: return 401;
    case ErrorKind::forbidden: return 403;
    case ErrorKind::not_found: return 404;
    case ErrorKind::method_not_allowed: return 405;
    case ErrorKind::conflict: return 409;
    case ErrorKind::payload_too_large: return 413;
    case ErrorKind::validation: return 422;
    case ErrorKind::gone: return 410;
    case ErrorKind::too_many_requests: return 429;
    case ErrorKind::unavailable: return 503;
    case ErrorKind::internal: return 500;
  }
  // Any value outside the listed kinds falls back to 500.
  return 500;
}

Response error_response(const Error& error) {
  nlohmann::json body = {{"code", error.code}, {"message", error.message}};
  // "details" is left out when empty rather than sent as an empty value.
  if (!error.details.empty()) body["details"] = error.details;
  Response response = json_response(status_of(error.kind), {{"error", std::move(body)}});
  // A 401 also carries WWW-Authenticate: Bearer.
  if (error.kind == ErrorKind::unauthorized) response.set_header("WWW-Authenticate", "Bearer");
  return response;
}

}  // namespace solva::http
