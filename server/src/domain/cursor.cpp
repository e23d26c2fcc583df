#include "domain/cursor.hpp"

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/encoding.hpp"

namespace solva::domain {

namespace {
// Identifiers are ours (32 hex digits); anything much longer is not a cursor we could have issued.
constexpr std::size_t kMaxCursorId = 64;
}  // namespace

std::string encode_cursor(const MessageCursor& cursor) {
  // Keys of nlohmann::json objects are kept sorted, which puts created_at before id as required.
  nlohmann::json object = {{"created_at", cursor.created_at}, {"id", cursor.id}};
  return base64_encode(object.dump());
}

Result<MessageCursor> decode_cursor(std::string_view text, std::string_view field) {
  auto refuse = [&] {
    Error error = validation(std::string(field), std::string(field) + " is not a valid message cursor");
    error.code = "invalid_cursor";
    return error;
  };
  std::string normalised(text);
  // A "+" sent unescaped in a query string arrives as a space; base64 itself never contains spaces.
  for (char& c : normalised)
    if (c == ' ') c = '+';
  while (normalised.size() % 4 != 0) normalised.push_back('=');
  auto decoded = base64_decode(normalised);
  if (!decoded) return refuse();
  auto object = nlohmann::json::parse(*decoded, nullptr, false);
  if (!object.is_object() || !object.contains("created_at") || !object.contains("id") ||
      !object["created_at"].is_string() || !object["id"].is_string())
    return refuse();
  MessageCursor cursor{object["created_at"].get<std::string>(), object["id"].get<std::string>()};
  if (!parse_time(cursor.created_at) || cursor.id.empty() || cursor.id.size() > kMaxCursorId) return refuse();
  return cursor;
}

}  // namespace solva::domain
