// solva-capture-scale IN.ppm MAX_SIDE OUT.ppm: scales a binary PPM exactly as a frame of that
// longest side would be scaled, for quality comparisons with other scalers.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "image/Resampler.h"

using namespace solva::capture;

// A wrong argument count returns 2, and input that is not an 8-bit binary PPM returns 1.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: solva-capture-scale IN.ppm MAX_SIDE OUT.ppm\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string magic;
    // The header is read with >>, so a comment line after the magic fails the width extraction,
    // leaves width 0 and is rejected below.
    std::uint32_t width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Consumes the single whitespace byte that ends the header, so the pixel data starts right
    // after it.
    in.get();
    if (magic != "P6" || maxValue != 255 || width == 0 || height == 0) {
        std::fprintf(stderr, "solva-capture-scale: %s is not an 8-bit binary PPM\n", argv[1]);
        return 1;
    }
    Image image(width, height);
    std::string row(std::size_t(width) * 3, '\0');
    for (std::uint32_t y = 0; y < height; ++y) {
        in.read(row.data(), std::streamsize(row.size()));
        std::uint8_t* out = image.mutableRow(y);
        // PPM stores R, G, B, while the image rows hold four bytes per pixel in B, G, R order with
        // the fourth byte zero, so bytes 0 and 2 swap.
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x * 4 + 0] = static_cast<std::uint8_t>(row[x * 3 + 2]);
            out[x * 4 + 1] = static_cast<std::uint8_t>(row[x * 3 + 1]);
            out[x * 4 + 2] = static_cast<std::uint8_t>(row[x * 3 + 0]);
            out[x * 4 + 3] = 0;
        }
    }
    // The side from the command line goes through normaliseMaxSide, as a frame's would; strtoul
    // gives 0 for text that is not a number.
    const ScalePlan plan = planScale({width, height}, normaliseMaxSide(std::strtoul(argv[2], nullptr, 10)));
    // A Keep plan copies the input unchanged. A Thumbnail plan uses the box filter, and any other
    // plan uses Lanczos3.
    const Image scaled = plan.method == ScaleMethod::Keep
                             ? image
                             : resize(image.view(), plan.size, plan.method == ScaleMethod::Thumbnail ? Filter::Box : Filter::Lanczos3);
    std::ofstream out(argv[3], std::ios::binary);
    out << "P6\n" << scaled.width() << " " << scaled.height() << "\n255\n";
    for (std::uint32_t y = 0; y < scaled.height(); ++y) {
        const std::uint8_t* p = scaled.view().row(y);
        // Writes the pixels back in R, G, B order, undoing the swap made on reading.
        for (std::uint32_t x = 0; x < scaled.width(); ++x) out.put(char(p[x * 4 + 2])).put(char(p[x * 4 + 1])).put(char(p[x * 4]));
    }
    return 0;
}
