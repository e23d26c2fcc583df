/*
 * Reads the hardware-acceleration preference and finds the settings directory. The file's text is
 * decoded as strict UTF-8 into code points and trimmed of Unicode white space at both ends. It
 * counts as disabled only when exactly the code point '1' remains, and any decoding failure reads
 * as enabled. settingsDirectory tries APPDATA, then an absolute XDG_CONFIG_HOME, then
 * HOME/.config, through the injected env lookup.
 */
#include "Settings.h"

#include <cstdint>
#include <vector>

namespace solva {
namespace {

// Decodes UTF-8 strictly (no overlongs, surrogates or values above U+10FFFF).
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view text)
{
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length;
        char32_t point;
        // Lead bytes 0x80–0xC1 (continuation bytes and two-byte overlongs) and 0xF5–0xFF are
        // rejected. The lead's low bits start the code point.
        if (lead < 0x80) { length = 1; point = lead; }
        else if (lead >= 0xC2 && lead <= 0xDF) { length = 2; point = lead & 0x1F; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; point = lead & 0x0F; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; point = lead & 0x07; }
        else return std::nullopt;
        // A sequence cut off by the end of the text fails the whole decode.
        if (i + length > text.size())
            return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        // Three- and four-byte forms are checked after assembly. E0 80 80 decodes to 0 and is
        // rejected as overlong, ED A0 80 gives the surrogate U+D800, and F4 90 80 80 gives
        // U+110000, which is above the maximum.
        if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
            return std::nullopt;
        out.push_back(point);
        i += length;
    }
    return out;
}

// Unicode White_Space property.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool hardwareAccelerationDisabled(const std::optional<std::string>& content)
{
    if (!content)
        return false;
    const auto points = decodeUtf8(*content);
    if (!points)
        return false;
    // For example, " 1\n", or "1" followed by U+00A0, reads as disabled, while "01", "1 1" and ""
    // read as enabled.
    std::size_t begin = 0, end = points->size();
    while (begin < end && isWhiteSpace((*points)[begin]))
        ++begin;
    while (end > begin && isWhiteSpace((*points)[end - 1]))
        --end;
    return end - begin == 1 && (*points)[begin] == U'1';
}

std::filesystem::path settingsDirectory(const EnvLookup& env)
{
    const std::filesystem::path name{std::string(kBundleIdentifier)};
    // APPDATA wins whenever it is set. When it is set but empty, the result is the bare name.
    if (const auto appData = env("APPDATA"))
        return std::filesystem::path(*appData) / name;
    // A relative XDG_CONFIG_HOME is ignored and falls through to HOME.
    if (const auto config = env("XDG_CONFIG_HOME"); config && std::filesystem::path(*config).is_absolute())
        return std::filesystem::path(*config) / name;
    // An empty HOME is treated like an unset one.
    if (const auto home = env("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".config" / name;
    // No home at all (a stripped service environment): the working directory, as on a system without APPDATA.
    return name;
}

} // namespace solva
