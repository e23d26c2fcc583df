// The AVX2 convolution kernels. Only these functions are compiled for AVX2 (a target attribute, not a
// file-wide -mavx2, so no shared inline code gets AVX2 instructions); they run only after the dispatcher
// has seen AVX2 on the CPU. Results are bit-identical to the portable kernels.
#include <immintrin.h>

#include <cstring>

#include "ResampleKernels.h"

namespace solva::capture::resample {

#define SOLVA_AVX2 __attribute__((target("avx2")))

namespace {

std::int32_t weightPair(const std::int16_t* w) {
    std::int32_t pair;
    std::memcpy(&pair, w, sizeof pair);
    return pair;
}

// Two rows at once, one per 128-bit lane, sharing the weights.
SOLVA_AVX2 void horizontalAvx2(const ImageView& source, std::uint32_t y0, std::uint32_t y1, std::uint8_t* out,
                    std::size_t outStride, std::uint32_t outWidth, const Weights& weights) {
    // Spread pixels 0,1 (or 2,3) of four BGRX pixels into int16 pairs: b0 b1 g0 g1 r0 r1 x0 x1.
    // Built here rather than at namespace scope: static initialisers would run AVX2 code at start-up
    // on CPUs without it.
    const __m256i firstPair = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                               0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i secondPair = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1,  //
                                                8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const std::uint32_t taps = weights.stride;
    const __m256i half = _mm256_set1_epi32(1 << (kPrecision - 1));
    std::uint32_t y = y0;
    for (; y + 2 <= y1; y += 2) {
        const std::uint8_t* row0 = source.row(y);
        const std::uint8_t* row1 = source.row(y + 1);
        std::uint8_t* out0 = out + (y - y0) * outStride;
        std::uint8_t* out1 = out0 + outStride;
        for (std::uint32_t x = 0; x < outWidth; ++x) {
            const std::size_t offset = std::size_t(weights.start[x]) * 4;
            const std::uint8_t* p0 = row0 + offset;
            const std::uint8_t* p1 = row1 + offset;
            const std::int16_t* w = &weights.values[std::size_t(x) * taps];
            __m256i sum = half;
            for (std::uint32_t k = 0; k < taps; k += 4) {
                const __m256i pixels = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + k * 4))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + k * 4)), 1);
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, firstPair),
                                                              _mm256_set1_epi32(weightPair(w + k))));
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, secondPair),
                                                              _mm256_set1_epi32(weightPair(w + k + 2))));
            }
            sum = _mm256_srai_epi32(sum, kPrecision);
            const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(sum, sum), _mm256_setzero_si256());
            const std::int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
            const std::int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
            std::memcpy(out0 + x * 4, &first, 4);
            std::memcpy(out1 + x * 4, &second, 4);
        }
    }
    if (y < y1) horizontalPortable(source, y, y1, out + (y - y0) * outStride, outStride, outWidth, weights);
}

// Adds rows a and b, weighted by the int16 pair, to the sums of 32 channels.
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

// 32 bytes (8 pixels) of one output row; taps taken in pairs of rows.
SOLVA_AVX2 inline void verticalChunk(const std::uint8_t* first, std::size_t inStride, const std::int16_t* w,
                          std::uint32_t count, std::uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (kPrecision - 1));
    __m256i s0 = half, s1 = half, s2 = half, s3 = half;
    std::uint32_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k * inStride));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + (k + 1) * inStride));
        accumulatePair(a, b, weightPair(w + k), s0, s1, s2, s3);
    }
    if (k < count) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k * inStride));
        accumulatePair(a, zero, static_cast<std::uint16_t>(w[k]), s0, s1, s2, s3);
    }
    s0 = _mm256_srai_epi32(s0, kPrecision);
    s1 = _mm256_srai_epi32(s1, kPrecision);
    s2 = _mm256_srai_epi32(s2, kPrecision);
    s3 = _mm256_srai_epi32(s3, kPrecision);
    // The unpacks and packs both work per 128-bit lane, so the byte order comes out as it went in.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

SOLVA_AVX2 void verticalAvx2(const std::uint8_t* in, std::size_t inStride, std::uint32_t width, std::uint32_t inFirst,
                  std::uint32_t y0, std::uint32_t y1, std::uint8_t* out, std::size_t outStride,
                  const Weights& weights) {
    const std::size_t bytes = std::size_t(width) * 4;
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* first = in + (weights.start[y] - inFirst) * inStride;
        const std::int16_t* w = &weights.values[std::size_t(y) * weights.stride];
        const std::uint32_t count = weights.count[y];
        std::uint8_t* o = out + (y - y0) * outStride;
        if (bytes < 32) {
            verticalRowPortable(first, inStride, 0, bytes, w, count, o);
            continue;
        }
        std::size_t x = 0;
        for (; x + 32 <= bytes; x += 32) verticalChunk(first + x, inStride, w, count, o + x);
        // The last, partial chunk overlaps the one before; both write the same values there.
        if (x < bytes) verticalChunk(first + bytes - 32, inStride, w, count, o + bytes - 32);
    }
}

}  // namespace

const Kernels kAvx2Kernels = {horizontalAvx2, verticalAvx2};

}  // namespace solva::capture::resample
