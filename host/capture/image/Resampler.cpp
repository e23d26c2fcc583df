/*
 * Resizes a BGRX image with a separable fixed-point filter. The weight tables for one pair of
 * sizes, filter and kernel set are computed once and cached in a shared Plan. Each output row is
 * then made by the vertical kernel into a thread-local intermediate row and by the horizontal
 * kernel into the output. The portable kernels here set the arithmetic the vector kernels must
 * match, and verticalPixels and horizontalPixel also serve as the vector kernels' tails. RowScaler
 * can scale any range of output rows, and resize splits the rows between at most two threads.
 */
#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "ResampleKernels.h"

namespace solva::capture {

namespace resample {

namespace {

// Adding half before the arithmetic right shift rounds to nearest; kVerticalShift is 8, so this is
// 128.
constexpr std::int32_t kVerticalHalf = 1 << (kVerticalShift - 1);
constexpr std::int32_t kHorizontalHalf = 1 << (kHorizontalShift - 1);

}  // namespace

// Weights sum to 1 << 14, so a flat byte 200 gives 200 × 16384 + 128 = 3276928, and shifting by 8
// gives 12800 = 200 × 64, which keeps six fraction bits. The int16 clamp matches the saturating
// packs of the vector kernels.
void verticalPixels(const std::uint8_t* first, std::size_t stride, const std::int16_t* weights, std::uint32_t count,
                    std::uint32_t from, std::uint32_t to, std::int16_t* out) {
    for (std::uint32_t x = from; x < to; ++x) {
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint8_t* p = first + std::size_t(x) * 4 + c;
            std::int32_t sum = kVerticalHalf;
            for (std::uint32_t k = 0; k < count; ++k, p += stride) sum += *p * weights[k];
            out[intermediateIndex(x, c)] = static_cast<std::int16_t>(std::clamp(sum >> kVerticalShift, -32768, 32767));
        }
    }
}

// In a HorizontalWeights table, count is the padded stride, so this sums the zero padding taps
// too. A flat 12800 gives (12800 × 16384 + 2^19) >> 20 = 200.
void horizontalPixel(const std::int16_t* in, const HorizontalWeights& weights, std::uint32_t x, std::uint8_t* out) {
    const std::int16_t* w = &weights.values[std::size_t(x) * weights.stride];
    const std::uint32_t start = weights.start[x], count = weights.count[x];
    for (std::size_t c = 0; c < 4; ++c) {
        std::int32_t sum = kHorizontalHalf;
        for (std::uint32_t k = 0; k < count; ++k) sum += in[intermediateIndex(start + k, c)] * w[k];
        // Lanczos overshoot can fall below 0 or exceed 255, so the result is clamped into a byte.
        out[c] = static_cast<std::uint8_t>(std::clamp(sum >> kHorizontalShift, 0, 255));
    }
}

namespace {

// Row by row over blocks of 64 pixels, so the sums stay in the first-level cache and the inner loop
// is a plain multiply-add over bytes that compilers vectorise for any target.
void verticalPortable(const std::uint8_t* first, std::size_t stride, const std::int16_t* weights, std::uint32_t count,
                      std::uint32_t width, std::int16_t* out) {
    constexpr std::uint32_t kBlock = 64;
    // 64 pixels × 4 channels of int32 sums take 1 KiB of stack.
    std::int32_t sums[kBlock * 4];
    for (std::uint32_t x0 = 0; x0 < width; x0 += kBlock) {
        // The last block may be partial; source bytes are counted rather than pixels, because
        // channels stay interleaved as in the source.
        const std::uint32_t bytes = std::min(kBlock, width - x0) * 4;
        std::fill_n(sums, bytes, kVerticalHalf);
        const std::uint8_t* row = first + std::size_t(x0) * 4;
        for (std::uint32_t k = 0; k < count; ++k, row += stride) {
            const std::int32_t w = weights[k];
            for (std::uint32_t i = 0; i < bytes; ++i) sums[i] += row[i] * w;
        }
        // Byte i of the block is channel i % 4 of pixel x0 + i / 4, scattered into the pair
        // layout.
        for (std::uint32_t i = 0; i < bytes; ++i)
            out[intermediateIndex(x0 + i / 4, i % 4)] =
                static_cast<std::int16_t>(std::clamp(sums[i] >> kVerticalShift, -32768, 32767));
    }
}

void horizontalPortable(const std::int16_t* in, const HorizontalWeights& weights, std::uint32_t outWidth,
                        std::uint8_t* out) {
    for (std::uint32_t x = 0; x < outWidth; ++x) {
        // Windows start on an even pixel: taps k and k + 1 of a channel sit side by side.
        const std::int16_t* pairs = in + std::size_t(weights.start[x]) * 4;
        const std::int16_t* w = &weights.values[std::size_t(x) * weights.stride];
        std::int32_t sums[4] = {kHorizontalHalf, kHorizontalHalf, kHorizontalHalf, kHorizontalHalf};
        // Two taps per step never run past the table, because count is the stride, a multiple of
        // four. pairs advances 8 int16, which is one pixel pair across all four channels.
        for (std::uint32_t k = 0; k < weights.count[x]; k += 2, pairs += 8)
            for (std::size_t c = 0; c < 4; ++c) sums[c] += pairs[c * 2] * w[k] + pairs[c * 2 + 1] * w[k + 1];
        for (std::size_t c = 0; c < 4; ++c)
            out[std::size_t(x) * 4 + c] = static_cast<std::uint8_t>(std::clamp(sums[c] >> kHorizontalShift, 0, 255));
    }
}

// Normalised sinc; zero is special-cased to avoid 0/0.
double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

struct FilterShape {
    double support;
    double (*weight)(double);
};

// Box uses a half-open interval, so at scale 1 each input pixel falls in exactly one window. The
// trailing return covers a value that matches neither case.
FilterShape shapeOf(Filter filter) {
    switch (filter) {
    case Filter::Lanczos3:
        return {3.0, [](double x) { return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }};
    case Filter::Box:
        return {0.5, [](double x) { return x >= -0.5 && x < 0.5 ? 1.0 : 0.0; }};
    }
    return {0.5, [](double) { return 1.0; }};
}

// Taps sit on input pixel centres around the output pixel's centre mapped into the input, with the
// filter widened by the reduction factor; taps past an edge are dropped and the rest renormalised.
Weights computeWeights(std::uint32_t inSize, std::uint32_t outSize, Filter filter) {
    const FilterShape shape = shapeOf(filter);
    // The filter is widened only when shrinking; when enlarging it keeps its own width.
    const double scale = double(inSize) / outSize;
    const double filterScale = std::max(scale, 1.0);
    const double support = shape.support * filterScale;

    Weights weights;
    weights.start.resize(outSize);
    weights.count.resize(outSize);
    std::vector<std::vector<double>> raw(outSize);
    std::uint32_t widest = 0;
    for (std::uint32_t x = 0; x < outSize; ++x) {
        // Example, Lanczos3 from 1920 to 640: scale 3 and support 9. Output 0 has centre 1.5,
        // first = 0 and last = 11, and tap i is evaluated at (i − 1) / 3.
        const double centre = (x + 0.5) * scale;
        // Clamping first and forcing last past it give every window at least one tap, even when
        // its centre lies beyond the input.
        const auto first = std::min(static_cast<std::uint32_t>(std::max(centre - support + 0.5, 0.0)), inSize - 1);
        const auto last = std::max(static_cast<std::uint32_t>(std::min(centre + support + 0.5, double(inSize))),
                                   first + 1);
        std::vector<double>& w = raw[x];
        double total = 0.0;
        for (std::uint32_t i = first; i < last; ++i) {
            w.push_back(shape.weight((i - centre + 0.5) / filterScale));
            total += w.back();
        }
        // A window whose weights cancel to zero takes its first tap at full weight instead of
        // dividing by zero.
        if (total == 0.0) {
            std::fill(w.begin(), w.end(), 0.0);
            w[0] = 1.0;
            total = 1.0;
        }
        // Renormalising makes the weights sum to 1 even where edge taps were dropped.
        for (double& v : w) v /= total;
        weights.start[x] = first;
        weights.count[x] = static_cast<std::uint32_t>(w.size());
        widest = std::max(widest, weights.count[x]);
    }

    // Shorter windows are padded with zero weights to the widest window's length.
    weights.stride = widest;
    weights.values.assign(std::size_t(outSize) * weights.stride, 0);
    for (std::uint32_t x = 0; x < outSize; ++x) {
        std::int16_t* out = &weights.values[std::size_t(x) * weights.stride];
        // Quantise, then put the rounding remainder on the largest tap so flat areas stay exact.
        std::int32_t sum = 0;
        std::size_t largest = 0;
        for (std::size_t k = 0; k < raw[x].size(); ++k) {
            // 1 << 14 = 16384 stands for a weight of 1.0.
            out[k] = static_cast<std::int16_t>(std::lround(raw[x][k] * (1 << kPrecision)));
            sum += out[k];
            if (raw[x][k] > raw[x][largest]) largest = k;
        }
        // This forces the integer weights to total exactly 16384. On ties, largest keeps the
        // earliest tap.
        out[largest] = static_cast<std::int16_t>(out[largest] + (1 << kPrecision) - sum);
    }
    return weights;
}

// For example, roundUp(11, 4) is 12.
std::uint32_t roundUp(std::uint32_t value, std::uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Moves each window to an even start (a leading zero weight when it began on an odd pixel) and pads
// every window with zero weights to the same length, a multiple of four taps. Padding reads past the
// row, into the intermediate row's slack (`stride` pixels).
HorizontalWeights toHorizontal(const Weights& plain) {
    const std::size_t outSize = plain.start.size();
    HorizontalWeights weights;
    weights.start.resize(outSize);
    for (std::size_t x = 0; x < outSize; ++x) {
        // Example: start 5 with 11 taps becomes start 4, with a leading zero weight, and needs 12
        // slots, which roundUp leaves at 12.
        weights.start[x] = plain.start[x] & ~1u;
        weights.stride = std::max(weights.stride, roundUp(plain.count[x] + (plain.start[x] & 1), 4));
    }
    // Every window now reports the padded length, so the kernels sum all of its taps.
    weights.count.assign(outSize, weights.stride);
    weights.values.assign(outSize * weights.stride, 0);
    weights.expanded.assign(outSize * weights.stride * 4, 0);
    for (std::size_t x = 0; x < outSize; ++x) {
        std::int16_t* values = &weights.values[x * weights.stride];
        std::copy_n(&plain.values[x * plain.stride], plain.count[x], values + (plain.start[x] & 1));
        std::int16_t* expanded = &weights.expanded[x * weights.stride * 4];
        // For each pair of taps, w[k] and w[k + 1] are written four times, once per channel. Four
        // taps thus fill 16 int16, the same shape as two pixel pairs of the intermediate row.
        for (std::uint32_t k = 0; k < weights.stride; k += 2) {
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                expanded[k * 4 + channel * 2] = values[k];
                expanded[k * 4 + channel * 2 + 1] = values[k + 1];
            }
        }
    }
    return weights;
}

}  // namespace

const Kernels kPortableKernels = {verticalPortable, horizontalPortable};

// down is indexed by output row and across by output column. kernels is part of the cache key
// because each kernel set is planned separately.
struct Plan {
    Size from, to;
    Filter filter;
    const Kernels* kernels;
    Weights down;
    HorizontalWeights across;
};

namespace {

const Kernels& chooseKernels(KernelChoice choice) {
#if defined(__x86_64__)
    // Function-local statics query the CPU once, with thread-safe initialisation. AVX-512 also
    // requires AVX2, since that set's horizontal pass is AVX2.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    // Best can reach AVX-512; any other non-Portable choice goes no further than AVX2.
    if (choice == KernelChoice::Best && avx512) return kAvx512Kernels;
    if (choice != KernelChoice::Portable && avx2) return kAvx2Kernels;
#endif
    (void)choice;
    return kPortableKernels;
}

// Frames of one source keep asking for the same few sizes; the tables take longer to compute than
// a small frame takes to scale.
std::shared_ptr<const Plan> planFor(Size from, Size to, Filter filter, const Kernels& kernels) {
    // Holds the eight most recently used plans, newest first, shared by all threads under the
    // mutex.
    static std::mutex lock;
    static std::vector<std::shared_ptr<const Plan>> recent;
    constexpr std::size_t kKept = 8;
    const auto matches = [&](const std::shared_ptr<const Plan>& plan) {
        return plan->from.width == from.width && plan->from.height == from.height && plan->to.width == to.width &&
               plan->to.height == to.height && plan->filter == filter && plan->kernels == &kernels;
    };
    {
        std::lock_guard guard(lock);
        if (auto found = std::find_if(recent.begin(), recent.end(), matches); found != recent.end()) {
            // A hit moves to the front, so the back is always the least recently used entry.
            std::rotate(recent.begin(), found, found + 1);
            return recent.front();
        }
    }
    // The tables are built outside the lock, so lookups from other threads do not wait on them.
    auto plan = std::make_shared<Plan>(Plan{from, to, filter, &kernels, computeWeights(from.height, to.height, filter),
                                            toHorizontal(computeWeights(from.width, to.width, filter))});
    std::lock_guard guard(lock);
    recent.insert(recent.begin(), plan);
    // Evicting here does not free a plan still held by a RowScaler's shared_ptr.
    if (recent.size() > kKept) recent.pop_back();
    return plan;
}

}  // namespace

}  // namespace resample

// Reports which set Best resolves to on this CPU.
const char* bestKernelName() {
    const resample::Kernels& best = resample::chooseKernels(KernelChoice::Best);
#if defined(__x86_64__)
    if (&best == &resample::kAvx512Kernels) return "avx512";
    if (&best == &resample::kAvx2Kernels) return "avx2";
#endif
    (void)best;
    return "portable";
}

RowScaler::RowScaler(Size from, Size to, Filter filter, KernelChoice kernels)
    : m_plan(resample::planFor(from, to, filter, resample::chooseKernels(kernels))) {}

Size RowScaler::outputSize() const { return m_plan->to; }

void RowScaler::scaleRows(const ImageView& source, std::uint32_t y0, std::uint32_t y1, std::uint8_t* out,
                          std::size_t outStride) const {
    using namespace resample;
    const Plan& plan = *m_plan;
    // Small (one row of the source) and reused by each thread; new elements start at zero, so the
    // slack that padded taps read is never uninitialised.
    thread_local std::vector<std::int16_t> intermediate;
    // The source width is rounded up to whole pixel pairs, plus across.stride pixels of slack for
    // the padded taps, times four channels. For example, width 1919 with stride 12 needs (1920 +
    // 12) × 4 = 7728 int16.
    const std::size_t needed = (std::size_t(source.width + 1) / 2 * 2 + plan.across.stride) * 4;
    if (intermediate.size() < needed) intermediate.resize(needed);
    for (std::uint32_t y = y0; y < y1; ++y) {
        // Output row y blends down.count[y] source rows, starting at row down.start[y]. out points
        // at row y0, so rows are placed relative to it.
        plan.kernels->vertical(source.row(plan.down.start[y]), source.stride,
                               &plan.down.values[std::size_t(y) * plan.down.stride], plan.down.count[y],
                               source.width, intermediate.data());
        plan.kernels->horizontal(intermediate.data(), plan.across, plan.to.width, out + (y - y0) * outStride);
    }
}

Image resize(const ImageView& source, Size size, Filter filter, ResizeOptions options) {
    const RowScaler scaler({source.width, source.height}, size, filter, options.kernels);
    Image result(size.width, size.height);
    const std::size_t stride = result.view().stride;
    auto rows = [&](std::uint32_t y0, std::uint32_t y1) { scaler.scaleRows(source, y0, y1, result.mutableRow(y0), stride); };

    // The helper thread takes rows [middle, height) while the calling thread does [0, middle).
    // Each writes into its own rows of result.
    if (options.threads >= 2 && size.height >= 2) {
        const std::uint32_t middle = size.height / 2;
        std::exception_ptr helperFailure;
        std::thread helper([&] {
            try {
                rows(middle, size.height);
            } catch (...) {
                helperFailure = std::current_exception();
            }
        });
        try {
            rows(0, middle);
        } catch (...) {
            // The helper is joined before rethrowing, because destroying a joinable std::thread
            // calls std::terminate.
            helper.join();
            throw;
        }
        helper.join();
        // When both halves fail, the calling thread's exception is the one that propagates.
        if (helperFailure) std::rethrow_exception(helperFailure);
    } else {
        rows(0, size.height);
    }
    return result;
}

}  // namespace solva::capture
