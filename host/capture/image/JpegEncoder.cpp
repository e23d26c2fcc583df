#include "JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace solva::capture {

void JpegBytes::Free::operator()(unsigned char* p) const { std::free(p); }

namespace {

// libjpeg reports fatal errors through error_exit, which must not return; we jump back out of the
// encoder. No object with a destructor lives between setjmp and longjmp.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

void onMessage(j_common_ptr) {}

bool encode(const ImageView& image, int quality, unsigned char** data, unsigned long* size) {
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onError;
    error.manager.output_message = onMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, data, size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;  // libjpeg-turbo reads the capture layout as is
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::optional<JpegBytes> encodeJpeg(const ImageView& image, int quality) {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool ok = image.width > 0 && image.height > 0 && encode(image, quality, &data, &size);
    JpegBytes bytes(data, size);  // frees the buffer on every path
    if (!ok) return std::nullopt;
    return bytes;
}

}  // namespace solva::capture
