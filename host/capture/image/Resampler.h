#pragma once
// Separable resampling of BGRX images with fixed-point weights. The convolution kernels have a
// portable form and an AVX2 form chosen at run time (the build cannot assume the user's CPU); both
// give bit-identical results.

#include <memory>

#include "Image.h"
#include "core/CaptureRules.h"

namespace solva::capture {

enum class Filter {
    Lanczos3,  // windowed sinc with three lobes: sharp, for live frames
    Box,       // area average: cheap, for thumbnails
};

enum class KernelChoice {
    Best,      // the widest vector kernels this CPU runs
    Avx2,      // AVX2 even where wider ones exist (for comparisons); portable without AVX2
    Portable,  // plain C++
};

struct ResizeOptions {
    unsigned threads = 2;  // the rows are split between this many threads
    KernelChoice kernels = KernelChoice::Best;
};

namespace resample {
struct Plan;
}

// A prepared resize from one size to another that makes output rows on demand. Each row depends
// only on the source, so rows can be made in any order, on any thread, with the same result.
// Weight tables are shared between scalers of the same sizes.
class RowScaler {
public:
    RowScaler(Size from, Size to, Filter filter, KernelChoice kernels = KernelChoice::Best);

    Size outputSize() const;
    // Output rows [y0, y1) of `source` (which must have the `from` size), row y0 at `out`.
    void scaleRows(const ImageView& source, std::uint32_t y0, std::uint32_t y1, std::uint8_t* out,
                   std::size_t outStride) const;

private:
    std::shared_ptr<const resample::Plan> m_plan;
};

// Returns an image of exactly `size` (both sides at least 1).
Image resize(const ImageView& source, Size size, Filter filter, ResizeOptions options = {});

// The name of the kernel set that KernelChoice::Best uses on this CPU ("avx512", "avx2" or "portable").
const char* bestKernelName();

}  // namespace solva::capture
