#pragma once
// The platform's screen and window capture. One implementation per platform (CaptureX11 here), a
// Null one that has nothing to offer, and createCaptureFacility() choosing between them.
//
// Thread safety: every method may be called from any thread, also concurrently.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CaptureRules.h"
#include "image/Image.h"

namespace solva::capture {

struct DisplayInfo {
    DisplayNames names;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

struct WindowInfo {
    std::uint32_t id = 0;
    std::string title;
    std::optional<std::string> app;
    Size frame;  // the outer frame as the window manager places it; 0 when unknown
};

class CaptureFacility {
public:
    virtual ~CaptureFacility() = default;

    // In the system's order; nothing when the enumeration fails.
    virtual std::optional<std::vector<DisplayInfo>> displays() = 0;
    // Visible top-level application windows, front to back, without the host's own windows; nothing
    // when the enumeration fails. Not filtered by the listing rules.
    virtual std::optional<std::vector<WindowInfo>> windows() = 0;
    // The pixels of a display or of one window; nothing when the capture fails.
    virtual std::optional<Image> captureDisplay(const DisplayInfo& display) = 0;
    virtual std::optional<Image> captureWindow(std::uint32_t id) = 0;
};

// Fails every enumeration and capture: used where the platform offers no capture.
class CaptureNull final : public CaptureFacility {
public:
    std::optional<std::vector<DisplayInfo>> displays() override { return std::nullopt; }
    std::optional<std::vector<WindowInfo>> windows() override { return std::nullopt; }
    std::optional<Image> captureDisplay(const DisplayInfo&) override { return std::nullopt; }
    std::optional<Image> captureWindow(std::uint32_t) override { return std::nullopt; }
};

struct CaptureOptions {
    // Windows of this process and of its descendants are the host's own and never listed.
    int ownProcess = 0;  // 0: the calling process
    std::string display;  // X display name; empty: $DISPLAY
};

// The platform's facility, or CaptureNull with the reason on `whyNull` when there is none.
std::shared_ptr<CaptureFacility> createCaptureFacility(const CaptureOptions& options = {},
                                                       std::string* whyNull = nullptr);

}  // namespace solva::capture
