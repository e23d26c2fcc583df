#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace solva::capture {

// Standard base64 (RFC 4648 alphabet) with "=" padding.
std::string base64Encode(std::span<const std::uint8_t> bytes);

}  // namespace solva::capture
