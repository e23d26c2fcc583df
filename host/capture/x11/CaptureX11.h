#pragma once
#include <memory>
#include <string>

#include "CaptureFacility.h"

namespace solva::capture {

// Capture on an X11 display through XCB: RandR monitors for displays, the window manager's EWMH client
// list for windows, MIT-SHM for the pixels when the server shares memory with us, and Composite so a
// covered window still has its own pixels. Nothing (with the reason on `why`) when the display cannot
// be opened.
std::shared_ptr<CaptureFacility> openCaptureX11(const CaptureOptions& options, std::string* why);

}  // namespace solva::capture
