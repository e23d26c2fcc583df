#pragma once
// The one table from error kinds to HTTP statuses, and the error envelope
// {"error": {"code", "message", "details"?}}.

#include "common/result.hpp"
#include "http/message.hpp"

namespace solva::http {

int status_of(ErrorKind kind);
Response error_response(const Error& error);

/** Returns the value's response, or the error envelope. */
template <class T, class Fn>
Response respond(const Result<T>& result, Fn&& on_success) {
  if (!result.ok()) return error_response(result.error());
  return on_success(result.value());
}

}  // namespace solva::http
