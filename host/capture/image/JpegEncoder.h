#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "Image.h"

namespace solva::capture {

class JpegBytes {
public:
    JpegBytes(unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    std::span<const std::uint8_t> bytes() const { return {m_data.get(), m_size}; }

private:
    struct Free {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, Free> m_data;
    std::size_t m_size;
};

// A baseline JPEG (4:2:0) read straight from BGRX rows; nothing when the encoder fails.
std::optional<JpegBytes> encodeJpeg(const ImageView& image, int quality);

}  // namespace solva::capture
