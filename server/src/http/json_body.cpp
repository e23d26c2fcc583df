/*
 * Turns a request body into a JSON object and reads string members from it. Fields gathers every
 * problem per field name instead of stopping at the first, so one 422 can list them all.
 */
#include "http/json_body.hpp"

namespace solva::http {

Result<nlohmann::json> parse_object(const Request& request) {
  // The false argument makes parse return a discarded value on bad JSON instead of throwing.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) return bad_request("invalid_json", "Request body is not valid JSON");
  if (!body.is_object()) return bad_request("invalid_body", "Request body must be a JSON object");
  return body;
}

Result<std::string> one_text(const Request& request, std::string_view name) {
  auto body = parse_object(request);
  if (!body) return body.error();
  Fields fields(*body);
  auto value = fields.text(name);
  if (fields.has_problems()) return fields.error();
  return *value;
}

std::optional<std::string> Fields::text(std::string_view name, bool optional) {
  auto found = object_.find(name);
  // An explicit null counts as missing, so it gets the required check, not the type check.
  if (found == object_.end() || found->is_null()) {
    if (!optional) add_problem(name, std::string(name) + " is required");
    return std::nullopt;
  }
  if (!found->is_string()) {
    add_problem(name, std::string(name) + " must be a string");
    return std::nullopt;
  }
  return found->get<std::string>();
}

void Fields::add_problem(std::string_view name, std::string problem) {
  problems_[std::string(name)].push_back(std::move(problem));
}

}  // namespace solva::http
