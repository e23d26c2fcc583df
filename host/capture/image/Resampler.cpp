#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <thread>

#include "ResampleKernels.h"

namespace solva::capture {

namespace resample {

namespace {

std::uint8_t clampToByte(std::int32_t sum) {
    const std::int32_t value = sum >> kPrecision;
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

constexpr std::int32_t kHalf = 1 << (kPrecision - 1);

}  // namespace

void horizontalPortable(const ImageView& source, std::uint32_t y0, std::uint32_t y1, std::uint8_t* out,
                        std::size_t outStride, std::uint32_t outWidth, const Weights& weights) {
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* o = out + (y - y0) * outStride;
        for (std::uint32_t x = 0; x < outWidth; ++x) {
            const std::uint8_t* p = in + std::size_t(weights.start[x]) * 4;
            const std::int16_t* w = &weights.values[std::size_t(x) * weights.stride];
            std::int32_t b = kHalf, g = kHalf, r = kHalf, a = kHalf;
            for (std::uint32_t k = 0; k < weights.count[x]; ++k, p += 4) {
                b += p[0] * w[k];
                g += p[1] * w[k];
                r += p[2] * w[k];
                a += p[3] * w[k];
            }
            o[x * 4 + 0] = clampToByte(b);
            o[x * 4 + 1] = clampToByte(g);
            o[x * 4 + 2] = clampToByte(r);
            o[x * 4 + 3] = clampToByte(a);
        }
    }
}

void verticalRowPortable(const std::uint8_t* firstTapRow, std::size_t inStride, std::size_t fromByte,
                         std::size_t toByte, const std::int16_t* w, std::uint32_t count, std::uint8_t* out) {
    for (std::size_t i = fromByte; i < toByte; ++i) {
        std::int32_t sum = kHalf;
        const std::uint8_t* p = firstTapRow + i;
        for (std::uint32_t k = 0; k < count; ++k, p += inStride) sum += *p * w[k];
        out[i] = clampToByte(sum);
    }
}

namespace {

void verticalPortable(const std::uint8_t* in, std::size_t inStride, std::uint32_t width, std::uint32_t inFirst,
                      std::uint32_t y0, std::uint32_t y1, std::uint8_t* out, std::size_t outStride,
                      const Weights& weights) {
    for (std::uint32_t y = y0; y < y1; ++y) {
        verticalRowPortable(in + (weights.start[y] - inFirst) * inStride, inStride, 0, std::size_t(width) * 4,
                            &weights.values[std::size_t(y) * weights.stride], weights.count[y],
                            out + (y - y0) * outStride);
    }
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

struct FilterShape {
    double support;
    double (*weight)(double);
};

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
Weights computeWeights(std::uint32_t inSize, std::uint32_t outSize, Filter filter, std::uint32_t padTo) {
    const FilterShape shape = shapeOf(filter);
    const double scale = double(inSize) / outSize;
    const double filterScale = std::max(scale, 1.0);
    const double support = shape.support * filterScale;

    Weights weights;
    weights.start.resize(outSize);
    weights.count.resize(outSize);
    std::vector<std::vector<double>> raw(outSize);
    std::uint32_t widest = 0;
    for (std::uint32_t x = 0; x < outSize; ++x) {
        const double centre = (x + 0.5) * scale;
        const auto first = std::min(static_cast<std::uint32_t>(std::max(centre - support + 0.5, 0.0)), inSize - 1);
        const auto last = std::max(static_cast<std::uint32_t>(std::min(centre + support + 0.5, double(inSize))),
                                   first + 1);
        std::vector<double>& w = raw[x];
        double total = 0.0;
        for (std::uint32_t i = first; i < last; ++i) {
            w.push_back(shape.weight((i - centre + 0.5) / filterScale));
            total += w.back();
        }
        if (total == 0.0) {
            std::fill(w.begin(), w.end(), 0.0);
            w[0] = 1.0;
            total = 1.0;
        }
        for (double& v : w) v /= total;
        weights.start[x] = first;
        weights.count[x] = static_cast<std::uint32_t>(w.size());
        widest = std::max(widest, weights.count[x]);
    }

    const std::uint32_t padded = (widest + padTo - 1) / padTo * padTo;
    weights.padded = padTo > 1 && padded <= inSize;
    weights.stride = weights.padded ? padded : widest;
    weights.values.assign(std::size_t(outSize) * weights.stride, 0);
    for (std::uint32_t x = 0; x < outSize; ++x) {
        std::uint32_t offset = 0;
        if (weights.padded) {
            // Keep the whole padded window inside the row by moving it left; the real taps move right.
            if (weights.start[x] + weights.stride > inSize) {
                offset = weights.start[x] + weights.stride - inSize;
                weights.start[x] -= offset;
            }
        }
        std::int16_t* out = &weights.values[std::size_t(x) * weights.stride + offset];
        // Quantise, then put the rounding remainder on the largest tap so flat areas stay exact.
        std::int32_t sum = 0;
        std::size_t largest = 0;
        for (std::size_t k = 0; k < raw[x].size(); ++k) {
            out[k] = static_cast<std::int16_t>(std::lround(raw[x][k] * (1 << kPrecision)));
            sum += out[k];
            if (raw[x][k] > raw[x][largest]) largest = k;
        }
        out[largest] = static_cast<std::int16_t>(out[largest] + (1 << kPrecision) - sum);
        if (weights.padded) weights.count[x] = weights.stride;
    }
    return weights;
}

}  // namespace

const Kernels kPortableKernels = {horizontalPortable, verticalPortable};

namespace {

const Kernels& chooseKernels(KernelChoice choice) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (choice == KernelChoice::Best && avx2) return kAvx2Kernels;
#endif
    (void)choice;
    return kPortableKernels;
}

}  // namespace

}  // namespace resample

const char* bestKernelName() {
    return &resample::chooseKernels(KernelChoice::Best) == &resample::kPortableKernels ? "portable" : "avx2";
}

Image resize(const ImageView& source, Size size, Filter filter, ResizeOptions options) {
    using namespace resample;
    const Kernels& kernels = chooseKernels(options.kernels);
    const Weights across = computeWeights(source.width, size.width, filter, 4);
    const Weights down = computeWeights(source.height, size.height, filter, 1);
    const Kernels& horizontalKernels = across.padded ? kernels : kPortableKernels;

    Image result(size.width, size.height);
    const std::size_t tempStride = std::size_t(size.width) * 4;
    // Reused between frames by the same thread: the intermediate rows are large and a fresh
    // allocation costs page faults on every frame.
    thread_local std::vector<std::uint8_t> scratch[2];

    auto work = [&](std::uint32_t y0, std::uint32_t y1, std::vector<std::uint8_t>& temp) {
        std::uint32_t first = down.start[y0], end = 0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            first = std::min(first, down.start[y]);
            end = std::max(end, down.start[y] + down.count[y]);
        }
        if (temp.size() < tempStride * (end - first)) temp.resize(tempStride * (end - first));
        horizontalKernels.horizontal(source, first, end, temp.data(), tempStride, size.width, across);
        kernels.vertical(temp.data(), tempStride, size.width, first, y0, y1, result.mutableRow(y0),
                         result.view().stride, down);
    };

    if (options.threads >= 2 && size.height >= 16) {
        const std::uint32_t middle = size.height / 2;
        std::exception_ptr helperFailure;
        std::thread helper([&] {
            try {
                work(middle, size.height, scratch[1]);
            } catch (...) {
                helperFailure = std::current_exception();
            }
        });
        try {
            work(0, middle, scratch[0]);
        } catch (...) {
            helper.join();
            throw;
        }
        helper.join();
        if (helperFailure) std::rethrow_exception(helperFailure);
    } else {
        work(0, size.height, scratch[0]);
    }
    return result;
}

}  // namespace solva::capture
