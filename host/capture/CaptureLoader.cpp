// The one place that knows which capture facility this build and this session can offer.
#include <cstdlib>

#include "CaptureFacility.h"
#if SOLVA_CAPTURE_X11
#include "x11/CaptureX11.h"
#endif

namespace solva::capture {

std::shared_ptr<CaptureFacility> createCaptureFacility(const CaptureOptions& options, std::string* whyNull) {
    std::string why = "screen capture is not available on this platform";
#if SOLVA_CAPTURE_X11
    const char* display = std::getenv("DISPLAY");
    if (!options.display.empty() || (display && *display)) {
        if (auto x11 = openCaptureX11(options, &why)) return x11;
    } else {
        why = "no X display (DISPLAY is not set)";
    }
#endif
    if (whyNull) *whyNull = why;
    return std::make_shared<CaptureNull>();
}

}  // namespace solva::capture
