#pragma once
// Errors are values inside the service: a rule returns Result<T>, and http/errors turns an Error into a
// status and the error envelope at the one boundary where that happens.

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace solva {

enum class ErrorKind {
  bad_request,        // the request itself cannot be read (malformed JSON, not an object)
  unauthorized,       // missing, expired or revoked credentials
  forbidden,          // the caller is known but its role may not act
  not_found,          // absent, or not visible to the caller
  method_not_allowed,
  conflict,           // the request clashes with the current state
  payload_too_large,
  validation,         // well-formed but invalid input
  gone,               // existed, but is over (an ended broadcast)
  too_many_requests,  // rate-limited; try again later
  unavailable,        // a needed outside service is not configured or not reachable
  internal,
};

/** Field name → messages, as sent in `error.details`. */
using FieldErrors = std::map<std::string, std::vector<std::string>>;

struct Error {
  ErrorKind kind = ErrorKind::internal;
  std::string code;     // stable, machine-readable: "not_found", "email_taken", ...
  std::string message;  // English, for people and for clients that match exact texts
  FieldErrors details;  // empty: no `details` member
};

Error not_found(std::string message = "Not found");
Error forbidden(std::string message = "You do not have permission to do this");
Error conflict(std::string code, std::string message);
Error unauthorized(std::string code = "unauthorized", std::string message = "Authentication required");
Error validation(FieldErrors details, std::string message = "Validation failed");
Error validation(std::string field, std::string problem);
Error bad_request(std::string code, std::string message);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status success() { return Unit{}; }

}  // namespace solva
