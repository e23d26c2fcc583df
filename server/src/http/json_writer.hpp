#pragma once
// Appends JSON text straight into a string, for the hottest answers (message pages), where building a
// nlohmann::json tree first costs more in allocations than the rest of the request.

#include <string>
#include <string_view>

namespace solva::http {

/** Appends `text` (valid UTF-8) as a quoted JSON string. */
void append_json_string(std::string& out, std::string_view text);

}  // namespace solva::http
