#pragma once
// Reading JSON request bodies: malformed JSON or a body that is not an object is 400; a member of the
// wrong type is a 422 naming the field.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "http/message.hpp"

namespace solva::http {

Result<nlohmann::json> parse_object(const Request& request);

/** Parses the body and reads its one required string member. */
Result<std::string> one_text(const Request& request, std::string_view name);

/** Collects typed members of a body object and the problems found on the way. */
class Fields {
 public:
  explicit Fields(const nlohmann::json& object) : object_(object) {}

  /** A string member; a missing one is reported as required unless `optional`. */
  std::optional<std::string> text(std::string_view name, bool optional = false);
  /** A required string member that `parse` turns into a value; `problem` when it does not. */
  template <class Parse>
  auto choice(std::string_view name, Parse&& parse, std::string problem) -> decltype(parse(std::string_view())) {
    auto given = text(name);
    if (!given) return std::nullopt;
    auto value = parse(*given);
    if (!value) add_problem(name, std::move(problem));
    return value;
  }

  void add_problem(std::string_view name, std::string problem);
  bool has_problems() const { return !problems_.empty(); }
  /** The 422 for everything reported so far. */
  Error error() const { return validation(problems_); }

 private:
  const nlohmann::json& object_;
  FieldErrors problems_;
};

}  // namespace solva::http
