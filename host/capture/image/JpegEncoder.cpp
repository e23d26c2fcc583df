/*
 * Compresses BGRX pixels to an in-memory JPEG through libjpeg. A JpegWriter is built with the size
 * and quality, takes rows over one or more write calls, and finish returns the bytes once every
 * row is in; encodeJpeg does all three at once. Each libjpeg step runs under its own setjmp. A
 * fatal error marks the writer failed, after which writes are ignored and finish gives nothing.
 */
#include "JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace solva::capture {

void JpegBytes::Free::operator()(unsigned char* p) const { std::free(p); }

namespace {

// libjpeg reports fatal errors through error_exit, which must not return; we jump back out of the
// encoder. No object with a destructor lives between a setjmp and its longjmp.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

void onMessage(j_common_ptr) {}

}  // namespace

struct JpegWriter::State {
    jpeg_compress_struct info{};  // zeroed: destroying it is safe even if creation failed early
    ErrorJump error;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // Tracks whether jpeg_destroy_compress is still owed; fail clears it so the destructor never
    // destroys twice.
    bool created = false;
    bool failed = false;
    std::vector<JSAMPROW> rows;

    ~State() {
        if (created) jpeg_destroy_compress(&info);
        // Frees the output buffer unless finish has already handed it over.
        std::free(data);
    }
    void fail() {
        jpeg_destroy_compress(&info);
        created = false;
        failed = true;
    }
};

JpegWriter::JpegWriter(std::uint32_t width, std::uint32_t height, int quality) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    // A zero side fails before libjpeg is touched, so created stays false.
    if (width == 0 || height == 0) {
        s.failed = true;
        return;
    }
    s.info.err = jpeg_std_error(&s.error.manager);
    s.error.manager.error_exit = onError;
    s.error.manager.output_message = onMessage;
    // Armed before jpeg_create_compress, so errors anywhere from creation through
    // jpeg_start_compress land here.
    if (setjmp(s.error.jump)) {
        s.fail();
        return;
    }
    jpeg_create_compress(&s.info);
    s.created = true;
    jpeg_mem_dest(&s.info, &s.data, &s.size);
    s.info.image_width = width;
    s.info.image_height = height;
    s.info.input_components = 4;
    s.info.in_color_space = JCS_EXT_BGRX;  // libjpeg-turbo reads the capture layout as is
    jpeg_set_defaults(&s.info);
    jpeg_set_quality(&s.info, quality, TRUE);
    jpeg_start_compress(&s.info, TRUE);
}

JpegWriter::~JpegWriter() = default;

bool JpegWriter::ok() const { return !m_state->failed; }

void JpegWriter::write(const std::uint8_t* first, std::size_t stride, std::uint32_t rows) {
    State& s = *m_state;
    if (s.failed) return;
    s.rows.resize(rows);
    for (std::uint32_t i = 0; i < rows; ++i) s.rows[i] = const_cast<JSAMPROW>(first + i * stride);
    if (setjmp(s.error.jump)) {
        s.fail();
        return;
    }
    JDIMENSION written = 0;
    // jpeg_write_scanlines may take fewer rows than offered, and rows past the image height are
    // dropped.
    while (written < rows && s.info.next_scanline < s.info.image_height)
        written += jpeg_write_scanlines(&s.info, s.rows.data() + written, rows - written);
}

std::optional<JpegBytes> JpegWriter::finish() {
    State& s = *m_state;
    // A writer that received fewer rows than its height yields nothing rather than a truncated
    // image.
    if (s.failed || s.info.next_scanline < s.info.image_height) return std::nullopt;
    if (setjmp(s.error.jump)) {
        s.fail();
        return std::nullopt;
    }
    jpeg_finish_compress(&s.info);
    JpegBytes bytes(s.data, s.size);
    // Cleared so the State destructor does not free the buffer the result now holds.
    s.data = nullptr;
    return bytes;
}

std::optional<JpegBytes> encodeJpeg(const ImageView& image, int quality) {
    JpegWriter writer(image.width, image.height, quality);
    writer.write(image.data, image.stride, image.height);
    return writer.finish();
}

}  // namespace solva::capture
