#pragma once
// Internal to the resampler: weight tables and the convolution kernels that read them.

#include <cstdint>
#include <vector>

#include "Image.h"

namespace solva::capture::resample {

// Weights are fixed point with this many fraction bits; with 8-bit samples and int16 weights the
// sums of pairs fit int32 comfortably.
inline constexpr int kPrecision = 14;

// For each output position: the first input position, the number of taps and `stride` weights.
// Horizontal tables are padded to a multiple of 4 taps (zero weights, start moved left at the right
// edge) so the vector kernels never need a tail; `padded` says whether that was possible.
struct Weights {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> count;
    std::vector<std::int16_t> values;
    std::uint32_t stride = 0;
    bool padded = false;
};

struct Kernels {
    // Rows [y0, y1) of the source, each convolved horizontally into `out` (row y0 at `out`).
    void (*horizontal)(const ImageView& source, std::uint32_t y0, std::uint32_t y1, std::uint8_t* out,
                       std::size_t outStride, std::uint32_t outWidth, const Weights& weights);
    // Output rows [y0, y1) (row y0 at `out`) from the rows of `in`, whose first row is input row `inFirst`.
    void (*vertical)(const std::uint8_t* in, std::size_t inStride, std::uint32_t width, std::uint32_t inFirst,
                     std::uint32_t y0, std::uint32_t y1, std::uint8_t* out, std::size_t outStride,
                     const Weights& weights);
};

extern const Kernels kPortableKernels;
#if defined(__x86_64__)
extern const Kernels kAvx2Kernels;
#endif

void horizontalPortable(const ImageView& source, std::uint32_t y0, std::uint32_t y1, std::uint8_t* out,
                        std::size_t outStride, std::uint32_t outWidth, const Weights& weights);
void verticalRowPortable(const std::uint8_t* firstTapRow, std::size_t inStride, std::size_t fromByte,
                         std::size_t toByte, const std::int16_t* w, std::uint32_t count, std::uint8_t* out);

}  // namespace solva::capture::resample
