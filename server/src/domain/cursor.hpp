#pragma once
// A message cursor names one message: standard base64 of {"created_at":…,"id":…} (members in that order,
// no spaces), as clients build it from a message they hold.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace solva::domain {

struct MessageCursor {
  std::string created_at;
  std::string id;
  auto operator<=>(const MessageCursor&) const = default;
};

std::string encode_cursor(const MessageCursor& cursor);
/** 422 "invalid_cursor" naming `field` for anything that is not such a cursor. */
Result<MessageCursor> decode_cursor(std::string_view text, std::string_view field);

}  // namespace solva::domain
