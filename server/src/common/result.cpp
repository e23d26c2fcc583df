/*
 * Builds Error values for the common kinds. not_found and forbidden use their kind's name as the
 * code, validation always uses "validation_failed", and the others take a code chosen by the
 * caller.
 */
#include "common/result.hpp"

namespace solva {

Error not_found(std::string message) { return {ErrorKind::not_found, "not_found", std::move(message), {}}; }

Error forbidden(std::string message) { return {ErrorKind::forbidden, "forbidden", std::move(message), {}}; }

Error conflict(std::string code, std::string message) {
  return {ErrorKind::conflict, std::move(code), std::move(message), {}};
}

Error unauthorized(std::string code, std::string message) {
  return {ErrorKind::unauthorized, std::move(code), std::move(message), {}};
}

Error validation(FieldErrors details, std::string message) {
  return {ErrorKind::validation, "validation_failed", std::move(message), std::move(details)};
}

Error validation(std::string field, std::string problem) {
  FieldErrors details;
  // Builds a one-entry map from the field to a single problem and reuses the map form with its
  // default message.
  details[std::move(field)].push_back(std::move(problem));
  return validation(std::move(details));
}

Error bad_request(std::string code, std::string message) {
  return {ErrorKind::bad_request, std::move(code), std::move(message), {}};
}

}  // namespace solva
