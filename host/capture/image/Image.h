#pragma once
// Pixel buffers in the X server's native 32-bit layout: bytes B, G, R, X (the fourth byte is ignored).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace solva::capture {

struct ImageView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;  // bytes from one row to the next

    const std::uint8_t* row(std::uint32_t y) const { return data + y * stride; }
};

// An image that keeps its pixels alive: its own vector, or a shared capture buffer.
class Image {
public:
    Image() = default;
    Image(std::uint32_t width, std::uint32_t height)
        // Left uninitialised: every byte is written by whoever fills the image.
        : m_pixels(new std::uint8_t[std::size_t(width) * height * 4]),
          m_view{m_pixels.get(), width, height, std::size_t(width) * 4},
          m_owner(m_pixels) {}
    Image(ImageView view, std::shared_ptr<const void> owner) : m_view(view), m_owner(std::move(owner)) {}

    const ImageView& view() const { return m_view; }
    std::uint32_t width() const { return m_view.width; }
    std::uint32_t height() const { return m_view.height; }
    // Only for images that own their pixels.
    std::uint8_t* mutableRow(std::uint32_t y) { return m_pixels.get() + y * m_view.stride; }

private:
    std::shared_ptr<std::uint8_t[]> m_pixels;
    ImageView m_view;
    std::shared_ptr<const void> m_owner;
};

}  // namespace solva::capture
