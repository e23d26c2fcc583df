#include "Url.h"

#include <algorithm>
#include <cctype>

namespace solva {
namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

int defaultPort(const std::string& scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return -1;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<UrlParts> parseUrl(std::string_view url)
{
    // The scheme is everything before the first colon. It must start with a letter and hold only
    // letters, digits, '+', '-' and '.', so "/a:b" fails.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const auto scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return std::nullopt;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = lower(scheme);
    auto rest = url.substr(colon + 1);
    // The fragment is cut off before the authority is found, so a '#' ends the URL even inside the
    // authority.
    rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
    if (rest.substr(0, 2) == "//") {
        parts.hierarchical = true;
        rest.remove_prefix(2);
        const auto authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
        auto authority = rest.substr(0, authorityEnd);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view hostPart = authority;
        if (const auto portColon = authority.rfind(':');
            portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos) {
            hostPart = authority.substr(0, portColon);
            const auto portText = authority.substr(portColon + 1);
            if (!portText.empty()) {
                if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    return std::nullopt;
                parts.port = std::stoi(std::string(portText));
                if (parts.port > 65535)
                    return std::nullopt;
            }
        }
        parts.host = lower(hostPart);
        if (parts.port == defaultPort(parts.scheme))
            parts.port = -1;
        rest.remove_prefix(authorityEnd);
    }
    const auto path = rest.substr(0, std::min(rest.find('?'), rest.size()));
    parts.path = path.empty() ? "/" : std::string(path);
    return parts;
}

std::optional<std::string> originOf(std::string_view url)
{
    const auto parts = parseUrl(url);
    if (!parts || !parts->hierarchical || parts->host.empty() || (parts->scheme != "http" && parts->scheme != "https"))
        return std::nullopt;
    std::string origin = parts->scheme + "://" + parts->host;
    if (parts->port != -1)
        origin += ":" + std::to_string(parts->port);
    return origin;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A '%' needs two characters after it, so "%4" or a trailing '%' fails the whole decode
        // rather than passing through unchanged.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        // "%00" is refused, so a decoded path never contains a NUL byte; "%2F" does decode to '/'.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    return out;
}

} // namespace solva
