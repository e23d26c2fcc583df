#pragma once
// Just enough URL parsing for the host's policies: scheme, origin and path of absolute URLs.
#include <optional>
#include <string>
#include <string_view>

namespace solva {

struct UrlParts {
    std::string scheme;   // lower case, without ':'
    std::string host;     // lower case; empty for URLs without an authority (mailto:, data:)
    int port = -1;        // -1 when absent or the scheme's default
    std::string path;     // from the first '/' after the authority, without query or fragment; "/" when empty
    bool hierarchical = false; // has "//" authority
};

std::optional<UrlParts> parseUrl(std::string_view url);

// "scheme://host[:port]" for hierarchical http(s) URLs, nullopt otherwise.
std::optional<std::string> originOf(std::string_view url);

// Decodes %XX escapes; nullopt for a broken escape or an encoded NUL.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace solva
