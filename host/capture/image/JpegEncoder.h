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

// A baseline JPEG (4:2:0) fed BGRX rows from top to bottom as they become ready. After a failure
// every call does nothing and finish() gives nothing.
class JpegWriter {
public:
    JpegWriter(std::uint32_t width, std::uint32_t height, int quality);
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    bool ok() const;
    // The next `rows` rows, `stride` bytes apart.
    void write(const std::uint8_t* first, std::size_t stride, std::uint32_t rows);
    // Nothing unless every row was written.
    std::optional<JpegBytes> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The whole image at once; nothing when the encoder fails.
std::optional<JpegBytes> encodeJpeg(const ImageView& image, int quality);

}  // namespace solva::capture
