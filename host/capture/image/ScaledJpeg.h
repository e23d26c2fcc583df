#pragma once
// Scaling and JPEG encoding of one frame as a pipeline: bands of output rows are made on two
// threads while the calling thread hands finished bands, in order, to the encoder. Only a few
// bands exist at a time, so no scaled image is ever stored whole.

#include <optional>

#include "JpegEncoder.h"
#include "Resampler.h"

namespace solva::capture {

std::optional<JpegBytes> scaleToJpeg(const ImageView& source, Size size, Filter filter, int quality,
                                     ResizeOptions options = {});

}  // namespace solva::capture
