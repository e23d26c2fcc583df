// The AVX2 convolution kernels. Only these functions are compiled for AVX2 (a target attribute, not a
// file-wide -mavx2, so no shared inline code gets AVX2 instructions); they run only after the dispatcher
// has seen AVX2 on the CPU. Results are bit-identical to the portable kernels: every sum is exact in
// int32, and the packs saturate exactly as the portable clamps do.
#include <immintrin.h>

#include "ResampleKernels.h"

namespace solva::capture::resample {

#define SOLVA_AVX2 __attribute__((target("avx2")))

namespace {

// Adds rows a and b, weighted by the int16 pair, to the sums of 32 channels. Per 128-bit lane the
// sums hold pixels 0, 1, 2, 3 of that lane in s0, s1, s2, s3, four channels each.
SOLVA_AVX2 inline void accumulatePair(__m256i a, __m256i b, std::int32_t pair, __m256i& s0, __m256i& s1,
                                      __m256i& s2, __m256i& s3) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weight = _mm256_set1_epi32(pair);
    const __m256i low = _mm256_unpacklo_epi8(a, b);
    const __m256i high = _mm256_unpackhi_epi8(a, b);
    s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), weight));
    s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), weight));
    s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), weight));
    s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), weight));
}

// Rounds, narrows to int16 and stores eight pixels of sums (pixels 0..3 of each lane in s0..s3) by
// pairs, channel by channel.
SOLVA_AVX2 inline void storeIntermediate(__m256i s0, __m256i s1, __m256i s2, __m256i s3, std::int16_t* out,
                                         __m256i interleave) {
    // Pixels 0 and 1 (and 4 and 5 in the upper lane) side by side, then channel by channel.
    const __m256i pair01 = _mm256_shuffle_epi8(
        _mm256_packs_epi32(_mm256_srai_epi32(s0, kVerticalShift), _mm256_srai_epi32(s1, kVerticalShift)), interleave);
    const __m256i pair23 = _mm256_shuffle_epi8(
        _mm256_packs_epi32(_mm256_srai_epi32(s2, kVerticalShift), _mm256_srai_epi32(s3, kVerticalShift)), interleave);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(pair01, pair23, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(pair01, pair23, 0x31));
}

// Sixteen pixels (64 bytes) of the intermediate row, as two chunks of eight sharing the row walk
// and the weights; taps taken in pairs of rows.
SOLVA_AVX2 inline void verticalChunks(const std::uint8_t* first, std::size_t stride, const std::int16_t* w,
                                      std::uint32_t count, std::int16_t* out, __m256i interleave) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (kVerticalShift - 1));
    __m256i s0 = half, s1 = half, s2 = half, s3 = half, t0 = half, t1 = half, t2 = half, t3 = half;
    const std::uint8_t* row = first;
    const std::uint8_t* const pairsEnd = first + std::size_t(count / 2) * 2 * stride;
    for (; row != pairsEnd; row += 2 * stride, w += 2) {
        const std::int32_t pair = weightPair(w);
        accumulatePair(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + stride)), pair, s0, s1, s2, s3);
        accumulatePair(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + stride + 32)), pair, t0, t1, t2, t3);
    }
    if (count & 1) {
        const std::int32_t single = static_cast<std::uint16_t>(*w);
        accumulatePair(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), zero, single, s0, s1, s2, s3);
        accumulatePair(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32)), zero, single, t0, t1, t2, t3);
    }
    storeIntermediate(s0, s1, s2, s3, out, interleave);
    storeIntermediate(t0, t1, t2, t3, out + 32, interleave);
}

// Eight pixels (32 bytes) of the intermediate row.
SOLVA_AVX2 inline void verticalChunk(const std::uint8_t* first, std::size_t stride, const std::int16_t* w,
                                     std::uint32_t count, std::int16_t* out, __m256i interleave) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (kVerticalShift - 1));
    __m256i s0 = half, s1 = half, s2 = half, s3 = half;
    std::uint32_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k * stride));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + (k + 1) * stride));
        accumulatePair(a, b, weightPair(w + k), s0, s1, s2, s3);
    }
    if (k < count) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k * stride));
        accumulatePair(a, zero, static_cast<std::uint16_t>(w[k]), s0, s1, s2, s3);
    }
    storeIntermediate(s0, s1, s2, s3, out, interleave);
}

SOLVA_AVX2 void verticalAvx2(const std::uint8_t* first, std::size_t stride, const std::int16_t* weights,
                             std::uint32_t count, std::uint32_t width, std::int16_t* out) {
    // B0 G0 R0 X0 B1 G1 R1 X1 → B0 B1 G0 G1 R0 R1 X0 X1 (int16 lanes). Built here rather than at
    // namespace scope: static initialisers would run AVX2 code at start-up on CPUs without it.
    const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                                0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16)
        verticalChunks(first + std::size_t(x) * 4, stride, weights, count, out + intermediateIndex(x, 0), interleave);
    for (; x + 8 <= width; x += 8)
        verticalChunk(first + std::size_t(x) * 4, stride, weights, count, out + intermediateIndex(x, 0), interleave);
    verticalPixels(first, stride, weights, count, x, width, out);
}

// The sums of one output pixel: the lower lane holds taps 0, 1 of each group of four, the upper
// lane taps 2, 3; the lanes still have to be added. `Groups` fixes the number of groups of four taps
// at compile time for the common sizes (0: read it from the table).
template <std::uint32_t Groups>
SOLVA_AVX2 inline __m256i horizontalSums(const std::int16_t* pairs, const std::int16_t* w, std::uint32_t groups) {
    const std::uint32_t n = Groups ? Groups : groups;
    __m256i sum = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
    for (std::uint32_t g = 1; g < n; ++g) {
        const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + g * 16));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(samples, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + g * 16))));
    }
    return sum;
}

template <std::uint32_t Groups>
SOLVA_AVX2 inline __m256i pixelSums(const std::int16_t* in, const std::uint32_t* start, const std::int16_t* w,
                                    std::size_t perPixel, std::uint32_t groups, std::uint32_t x) {
    // Windows start on even pixels, where a pair begins: pixel p's pair is at p * 4.
    return horizontalSums<Groups>(in + std::size_t(start[x]) * 4, w + x * perPixel, groups);
}

// Adds the lanes of two pixels' sums: pixel a comes out in the lower lane, b in the upper.
SOLVA_AVX2 inline __m256i combine(__m256i a, __m256i b) {
    return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
}

template <std::uint32_t Groups>
SOLVA_AVX2 void horizontalGroups(const std::int16_t* in, const HorizontalWeights& weights, std::uint32_t outWidth,
                                 std::uint8_t* out) {
    const __m256i half = _mm256_set1_epi32(1 << (kHorizontalShift - 1));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    // Every window has the same padded length, `stride` taps.
    const std::uint32_t groups = weights.stride / 4;
    const std::size_t perPixel = std::size_t(weights.stride) * 4;
    const std::uint32_t* start = weights.start.data();
    const std::int16_t* w = weights.expanded.data();
    std::uint32_t x = 0;
    for (; x + 4 <= outWidth; x += 4) {
        const __m256i p01 = _mm256_srai_epi32(_mm256_add_epi32(combine(pixelSums<Groups>(in, start, w, perPixel, groups, x), pixelSums<Groups>(in, start, w, perPixel, groups, x + 1)), half), kHorizontalShift);
        const __m256i p23 = _mm256_srai_epi32(_mm256_add_epi32(combine(pixelSums<Groups>(in, start, w, perPixel, groups, x + 2), pixelSums<Groups>(in, start, w, perPixel, groups, x + 3)), half), kHorizontalShift);
        // Lower lane: pixels 0 and 2, upper lane: 1 and 3; the permute puts them in order.
        const __m256i words = _mm256_packs_epi32(p01, p23);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(x) * 4), _mm256_castsi256_si128(bytes));
    }
    for (; x < outWidth; ++x) horizontalPixel(in, weights, x, out + std::size_t(x) * 4);
}

}  // namespace

SOLVA_AVX2 void horizontalAvx2(const std::int16_t* in, const HorizontalWeights& weights, std::uint32_t outWidth,
                               std::uint8_t* out) {
    switch (weights.stride / 4) {
    case 1: return horizontalGroups<1>(in, weights, outWidth, out);
    case 2: return horizontalGroups<2>(in, weights, outWidth, out);
    case 3: return horizontalGroups<3>(in, weights, outWidth, out);
    case 4: return horizontalGroups<4>(in, weights, outWidth, out);
    case 5: return horizontalGroups<5>(in, weights, outWidth, out);
    case 6: return horizontalGroups<6>(in, weights, outWidth, out);
    default: return horizontalGroups<0>(in, weights, outWidth, out);
    }
}

const Kernels kAvx2Kernels = {verticalAvx2, horizontalAvx2};

}  // namespace solva::capture::resample
