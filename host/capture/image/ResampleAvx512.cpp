// The vertical pass in AVX-512 (byte and word instructions), 64 bytes at a time; the horizontal pass
// stays AVX2. Compiled per function for AVX-512 and run only after the dispatcher has seen it on the
// CPU. Results are bit-identical to the portable kernels, as with AVX2.
// GCC 12's AVX-512 intrinsics fill unused operands with a self-initialised "undefined" value, which
// its own -Wuninitialized then reports; nothing here reads such a value.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "ResampleKernels.h"

namespace solva::capture::resample {

#define SOLVA_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace {

// Adds rows a and b, weighted by the int16 pair, to the sums of 64 channels. Per 128-bit lane the
// sums hold pixels 0, 1, 2, 3 of that lane in s0, s1, s2, s3, four channels each.
SOLVA_AVX512 inline void accumulatePair(__m512i a, __m512i b, std::int32_t pair, __m512i& s0, __m512i& s1,
                                        __m512i& s2, __m512i& s3) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i weight = _mm512_set1_epi32(pair);
    const __m512i low = _mm512_unpacklo_epi8(a, b);
    const __m512i high = _mm512_unpackhi_epi8(a, b);
    s0 = _mm512_add_epi32(s0, _mm512_madd_epi16(_mm512_unpacklo_epi8(low, zero), weight));
    s1 = _mm512_add_epi32(s1, _mm512_madd_epi16(_mm512_unpackhi_epi8(low, zero), weight));
    s2 = _mm512_add_epi32(s2, _mm512_madd_epi16(_mm512_unpacklo_epi8(high, zero), weight));
    s3 = _mm512_add_epi32(s3, _mm512_madd_epi16(_mm512_unpackhi_epi8(high, zero), weight));
}

// Sixteen pixels (64 bytes) of the intermediate row; taps taken in pairs of rows.
SOLVA_AVX512 inline void verticalChunk(const std::uint8_t* first, std::size_t stride, const std::int16_t* w,
                                       std::uint32_t count, std::int16_t* out, __m512i interleave, __m512i firstHalf,
                                       __m512i secondHalf) {
    const __m512i half = _mm512_set1_epi32(1 << (kVerticalShift - 1));
    __m512i s0 = half, s1 = half, s2 = half, s3 = half;
    const std::uint8_t* row = first;
    const std::uint8_t* const pairsEnd = first + std::size_t(count / 2) * 2 * stride;
    for (; row != pairsEnd; row += 2 * stride, w += 2)
        accumulatePair(_mm512_loadu_si512(row), _mm512_loadu_si512(row + stride), weightPair(w), s0, s1, s2, s3);
    if (count & 1)
        accumulatePair(_mm512_loadu_si512(row), _mm512_setzero_si512(), static_cast<std::uint16_t>(*w), s0, s1, s2, s3);
    // Per lane: pixels 0 and 1 (pair01) and 2 and 3 (pair23) of that lane, channel by channel;
    // then the pairs of the four lanes are put in pixel order.
    const __m512i pair01 = _mm512_shuffle_epi8(
        _mm512_packs_epi32(_mm512_srai_epi32(s0, kVerticalShift), _mm512_srai_epi32(s1, kVerticalShift)), interleave);
    const __m512i pair23 = _mm512_shuffle_epi8(
        _mm512_packs_epi32(_mm512_srai_epi32(s2, kVerticalShift), _mm512_srai_epi32(s3, kVerticalShift)), interleave);
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(pair01, firstHalf, pair23));
    _mm512_storeu_si512(out + 32, _mm512_permutex2var_epi64(pair01, secondHalf, pair23));
}

SOLVA_AVX512 void verticalAvx512(const std::uint8_t* first, std::size_t stride, const std::int16_t* weights,
                                 std::uint32_t count, std::uint32_t width, std::int16_t* out) {
    // Built here rather than at namespace scope: static initialisers would run AVX-512 code at
    // start-up on CPUs without it.
    const __m512i interleave = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));  // B0 G0 R0 X0 B1 … → B0 B1 G0 G1 …
    const __m512i firstHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i secondHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16)
        verticalChunk(first + std::size_t(x) * 4, stride, weights, count, out + intermediateIndex(x, 0), interleave,
                      firstHalf, secondHalf);
    verticalPixels(first, stride, weights, count, x, width, out);
}

}  // namespace

const Kernels kAvx512Kernels = {verticalAvx512, horizontalAvx2};

}  // namespace solva::capture::resample
