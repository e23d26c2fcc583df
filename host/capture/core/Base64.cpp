/*
 * Encodes bytes as base64 using a precomputed table that maps each 12-bit value to its two output
 * characters.
 */
#include "Base64.h"

#include <array>
#include <cstring>

namespace solva::capture {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both characters of every 12-bit group, so each three bytes take two look-ups instead of four.
constexpr auto kPairs = [] {
    std::array<char, 4096 * 2> pairs{};
    for (std::size_t i = 0; i < 4096; ++i) {
        pairs[i * 2] = kAlphabet[i >> 6];
        pairs[i * 2 + 1] = kAlphabet[i & 63];
    }
    return pairs;
}();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    // The output is sized and filled with '=' up front, so the tail only overwrites what it
    // encodes. For example, five bytes give 8 characters: one whole group, then a two-byte rest
    // that writes three characters and keeps one '='.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const whole = p + bytes.size() / 3 * 3;
    for (; p != whole; p += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        // The upper 12 bits of the 24-bit group give the first two characters, and the lower 12
        // bits give the last two.
        std::memcpy(o, &kPairs[(v >> 12) * 2], 2);
        std::memcpy(o + 2, &kPairs[(v & 4095) * 2], 2);
    }
    if (const std::size_t rest = bytes.size() % 3; rest > 0) {
        const std::uint32_t v = (std::uint32_t(p[0]) << 16) | (rest == 2 ? std::uint32_t(p[1]) << 8 : 0);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace solva::capture
