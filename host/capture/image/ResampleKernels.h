#pragma once
// Internal to the resampler: weight tables and the convolution kernels that read them.
//
// Each output row is made on its own: a vertical pass blends the source rows under it into one
// full-width row of 16-bit samples, then a horizontal pass blends that row down to the output width.
// Rows never depend on each other, so any split of the rows between threads gives the same bytes,
// and no intermediate image exists.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace solva::capture::resample {

// Weights are fixed point with this many fraction bits.
inline constexpr int kPrecision = 14;
// The intermediate row keeps this many fraction bits below the 8-bit sample value: Lanczos
// overshoot stays within int16 (255 × 1.3 × 64 < 32767) and rounding happens only once more.
inline constexpr int kFraction = 6;
inline constexpr int kVerticalShift = kPrecision - kFraction;
inline constexpr int kHorizontalShift = kPrecision + kFraction;

// The intermediate row is stored by pixel pairs, channel by channel: B0 B1 G0 G1 R0 R1 X0 X1, so
// that one multiply-add of int16 pairs applies two taps to a channel.
inline constexpr std::size_t intermediateIndex(std::size_t pixel, std::size_t channel) {
    return (pixel / 2) * 8 + channel * 2 + (pixel & 1);
}

// Two consecutive int16 weights as the one int32 that a multiply-add of int16 pairs takes.
inline std::int32_t weightPair(const std::int16_t* w) {
    std::int32_t pair;
    std::memcpy(&pair, w, sizeof pair);
    return pair;
}

// For each output position: the first input position, the number of taps and `stride` weights.
struct Weights {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> count;
    std::vector<std::int16_t> values;
    std::uint32_t stride = 0;
};

// Horizontal tables start every window on an even pixel (a pair of the intermediate row) and pad
// all windows with zero weights to one length (`stride`, a multiple of four taps). `expanded` repeats each pair of weights four
// times (once per channel), four taps to a 32-byte group, for the vector kernel.
struct HorizontalWeights : Weights {
    std::vector<std::int16_t> expanded;
};

struct Kernels {
    // One intermediate row from the `count` source rows starting at `first` (rows `stride` bytes apart).
    void (*vertical)(const std::uint8_t* first, std::size_t stride, const std::int16_t* weights, std::uint32_t count,
                     std::uint32_t width, std::int16_t* out);
    // One output row of `outWidth` BGRX pixels from an intermediate row.
    void (*horizontal)(const std::int16_t* in, const HorizontalWeights& weights, std::uint32_t outWidth,
                       std::uint8_t* out);
};

extern const Kernels kPortableKernels;
#if defined(__x86_64__)
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;  // AVX-512 vertical pass, AVX2 horizontal pass
void horizontalAvx2(const std::int16_t* in, const HorizontalWeights& weights, std::uint32_t outWidth, std::uint8_t* out);
#endif

// Pixels [from, to) of an intermediate row, one at a time; the vector kernel's tail.
void verticalPixels(const std::uint8_t* first, std::size_t stride, const std::int16_t* weights, std::uint32_t count,
                    std::uint32_t from, std::uint32_t to, std::int16_t* out);
// Output pixel `x` of a row, in the portable arithmetic.
void horizontalPixel(const std::int16_t* in, const HorizontalWeights& weights, std::uint32_t x, std::uint8_t* out);

}  // namespace solva::capture::resample
