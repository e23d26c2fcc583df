#pragma once

#include <string>
#include <string_view>

namespace solva {

/** Removes surrounding ASCII white space (space, tab, CR, LF, FF, VT). */
std::string_view trim(std::string_view text);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
/** Number of Unicode code points in valid UTF-8 (bodies reaching here were validated by the JSON parser). */
std::size_t utf8_length(std::string_view text);

}  // namespace solva
