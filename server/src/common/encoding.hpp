#pragma once
// Byte encodings and randomness (libsodium underneath).

#include <optional>
#include <string>
#include <string_view>

namespace solva {

std::string base64_encode(std::string_view bytes);                // standard, with "=" padding
std::optional<std::string> base64_decode(std::string_view text);  // standard, padding required
std::string base64url_encode(std::string_view bytes);              // URL-safe, no padding (JWT)
std::optional<std::string> base64url_decode(std::string_view text);
std::string hex_encode(std::string_view bytes);

std::string random_bytes(std::size_t count);
/** A new opaque identifier: 128 random bits as 32 lower-case hex digits. */
std::string new_id();
/** `length` characters drawn uniformly from `alphabet`. */
std::string random_text(std::string_view alphabet, std::size_t length);

std::string sha256_hex(std::string_view bytes);

}  // namespace solva
