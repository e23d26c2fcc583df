#pragma once
// Separable resampling of BGRX images with fixed-point weights. The convolution kernels have a
// portable form and an AVX2 form chosen at run time (the build cannot assume the user's CPU); both
// give bit-identical results.

#include "Image.h"
#include "core/CaptureRules.h"

namespace solva::capture {

enum class Filter {
    Lanczos3,  // windowed sinc with three lobes: sharp, for live frames
    Box,       // area average: cheap, for thumbnails
};

enum class KernelChoice { Best, Portable };

struct ResizeOptions {
    unsigned threads = 2;  // the rows are split between this many threads
    KernelChoice kernels = KernelChoice::Best;
};

// Returns an image of exactly `size` (both sides at least 1).
Image resize(const ImageView& source, Size size, Filter filter, ResizeOptions options = {});

// The name of the kernel set that KernelChoice::Best uses on this CPU ("avx2" or "portable").
const char* bestKernelName();

}  // namespace solva::capture
