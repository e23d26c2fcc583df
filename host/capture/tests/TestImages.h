/*
 * Converts the capture code's BGRX Image into packed RGB so that results from the resampler, from
 * libjpeg and from ImageMagick's PPM files can be compared pixel by pixel. Rgb is the common form:
 * toRgb, decodeJpeg and readPpm produce it, writePpm consumes it, and psnr compares two of them.
 */
#pragma once
// Helpers for image tests: a deterministic scene with the kinds of detail a screen has, an
// independent JPEG decode (libjpeg's decoder), base64 decoding, PPM files and PSNR.

#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/Image.h"

namespace solva::capture::testing {

// Gradients, hard-edged "text" strokes, a checkerboard and noise, in BGRX.
inline Image makeScene(std::uint32_t width, std::uint32_t height, unsigned seed = 1) {
    Image image(width, height);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.mutableRow(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            // Blue rises from 0 toward 255 left to right and green top to bottom, while red is 128
            // plus noise in -12..12; the fixed seed makes the same arguments give the same scene.
            int b = int(255.0 * x / width), g = int(255.0 * y / height), r = 128 + noise(random);
            // Top-right third: dark diagonal strokes wherever x/3 + y/7 is a multiple of 5, plus
            // two-row rules every 14 rows.
            if (x > width / 2 && y < height / 3 && ((x / 3 + y / 7) % 5 == 0 || (y % 14) < 2)) b = g = r = 20;
            // Bottom third: a light 8x8 checkerboard.
            if (y > 2 * height / 3 && ((x / 8 + y / 8) % 2 == 0)) b = g = r = 235;
            row[x * 4 + 0] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
            row[x * 4 + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            row[x * 4 + 2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            row[x * 4 + 3] = 0x5A;  // padding byte: must never matter
        }
    }
    return image;
}

// Three bytes per pixel in R, G, B order, rows packed with no padding; at() indexes the vector
// directly without checking bounds.
struct Rgb {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // R, G, B
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &pixels[(std::size_t(y) * width + x) * 3]; }
};

inline Rgb toRgb(const ImageView& image) {
    Rgb rgb{image.width, image.height, {}};
    rgb.pixels.reserve(std::size_t(image.width) * image.height * 3);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.row(y) + x * 4;
            // Reverses BGRX to R, G, B and drops the padding byte.
            rgb.pixels.insert(rgb.pixels.end(), {p[2], p[1], p[0]});
        }
    }
    return rgb;
}

inline Rgb decodeJpeg(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // Uses libjpeg's default error manager, whose fatal-error handler exits the process, so no
    // error value ever reaches the caller.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Must be set between reading the header and starting decompression; it makes every JPEG come
    // back as three bytes per pixel, like toRgb.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Rgb rgb{info.output_width, info.output_height,
            std::vector<std::uint8_t>(std::size_t(info.output_width) * info.output_height * 3)};
    // Decodes one scanline at a time directly into its row of the buffer.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &rgb.pixels[std::size_t(info.output_scanline) * info.output_width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rgb;
}

// Decodes standard base64, four characters to at most three bytes; any character outside the
// standard alphabet throws, and that includes whitespace. For "TWE=" pad is 1, v is 0x4D6100, and
// only the bytes 0x4D and 0x61 are kept.
inline std::vector<std::uint8_t> base64Decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        throw std::runtime_error("not base64");
    };
    // An empty string passes this check and yields no bytes.
    if (text.size() % 4 != 0) throw std::runtime_error("base64 without padding");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Counts '=' in the last two positions: pad 2 keeps one byte, pad 1 keeps two.
        const int pad = (text[i + 3] == '=') + (text[i + 2] == '=');
        const std::uint32_t v = (value(text[i]) << 18) | (value(text[i + 1]) << 12) |
                                (pad >= 2 ? 0 : value(text[i + 2]) << 6) | (pad >= 1 ? 0 : value(text[i + 3]));
        bytes.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

inline void writePpm(const std::string& path, const Rgb& rgb) {
    std::ofstream file(path, std::ios::binary);
    // Binary PPM: magic, size and maximum sample value 255, followed by raw RGB rows.
    file << "P6\n" << rgb.width << " " << rgb.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(rgb.pixels.data()), std::streamsize(rgb.pixels.size()));
}

inline Rgb readPpm(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Rgb rgb;
    file >> magic >> rgb.width >> rgb.height >> maxValue;
    // Consumes the single whitespace byte that ends the header, so the pixel data starts at the
    // right byte.
    file.get();
    if (magic != "P6" || maxValue != 255) throw std::runtime_error("unexpected PPM " + path);
    rgb.pixels.resize(std::size_t(rgb.width) * rgb.height * 3);
    file.read(reinterpret_cast<char*>(rgb.pixels.data()), std::streamsize(rgb.pixels.size()));
    return rgb;
}

inline double psnr(const Rgb& a, const Rgb& b) {
    // Mismatched sizes give 0 dB, so they fail any threshold. Identical images give 99 instead of
    // infinity. A mean squared error of 1 gives 10*log10(65025), about 48.1 dB.
    if (a.width != b.width || a.height != b.height) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    const double mse = sum / a.pixels.size();
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace solva::capture::testing
