/*
 * Maps a request path on the app origin to an embedded resource key and gives that key's
 * Content-Type. lookupResource decodes the path, asks the caller's contains callback whether the
 * key exists, and otherwise chooses between a 404 and the single-page index. mimeTypeFor and the
 * known-extension test read the same extension table.
 */
#include "ResourceLookup.h"

#include "Url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace solva {
namespace {

// Extensions are matched in lower case against this list. A request for a missing file with any of
// these extensions answers 404 rather than the page.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kMimeTypes{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"mp4", "video/mp4"},
    {"wasm", "application/wasm"},
}};

// Takes the text after the last dot of the final path segment, in lower case. "/assets/App.JS"
// gives "js", while "/.env", "/docs" and "/v1.2/page" all give an empty string.
std::string extensionOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool knownExtension(const std::string& ext)
{
    return std::any_of(kMimeTypes.begin(), kMimeTypes.end(), [&](const auto& entry) { return entry.first == ext; });
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

ResourceAnswer lookupResource(std::string_view path, const std::function<bool(const std::string&)>& contains)
{
    const auto decoded = percentDecode(path);
    // A malformed escape, an encoded NUL, or a path that does not start with '/' answers 404
    // without calling contains.
    if (!decoded || decoded->empty() || decoded->front() != '/')
        return {ResourceAnswer::Kind::NotFound, {}};
    const std::string key = *decoded == "/" ? std::string(kIndexPath) : *decoded;
    if (contains(key))
        return {ResourceAnswer::Kind::Resource, key};
    // A missing "/settings/profile" has no known extension, so it gets the index page as a
    // client-side route. A missing "/logo.png" or "/assets/x" answers 404.
    if (startsWith(key, "/assets/") || startsWith(key, "/api/") || key == "/api" || knownExtension(extensionOf(key)))
        return {ResourceAnswer::Kind::NotFound, {}};
    return {ResourceAnswer::Kind::Resource, std::string(kIndexPath)};
}

std::string mimeTypeFor(std::string_view key)
{
    const auto ext = extensionOf(key);
    for (const auto& [name, type] : kMimeTypes) {
        if (name == ext)
            return std::string(type);
    }
    // Keys without a listed extension, such as "/LICENSE", fall through to the generic binary
    // type.
    return "application/octet-stream";
}

} // namespace solva
