#pragma once
// The four capture commands over a capture facility: listing, one frame as base64 JPEG, and the
// native capture slot. Errors are the exact texts the interface receives.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CaptureFacility.h"

namespace solva::capture {

inline constexpr std::string_view kSourceNotFound = "source not found";
inline constexpr std::string_view kCaptureFailed = "capture failed";
inline constexpr std::string_view kEncodeFailed = "encode failed";

struct CapturedFrame {
    std::string mime;
    std::string base64;
};

struct CaptureError {
    std::string text;
};

using FrameResult = std::variant<CapturedFrame, CaptureError>;

// A continuous capture the host might run; nothing in this program starts one, the slot exists so
// that "stop_source_capture" has something to clear.
class ActiveCapture {
public:
    virtual ~ActiveCapture() = default;
};

class CaptureService {
public:
    explicit CaptureService(std::shared_ptr<CaptureFacility> facility);

    // Main thread. An enumeration failure answers an empty list.
    std::vector<DisplaySource> listDisplays() const;
    std::vector<AppWindowSource> listAppWindows() const;

    // Any thread, several at once. `maxSide` must already be normalised.
    FrameResult captureFrame(std::string_view kind, std::string_view id, std::uint32_t maxSide) const;

    void stopSourceCapture();

private:
    std::optional<Image> captureSource(std::string_view kind, std::string_view id, bool& found) const;

    std::shared_ptr<CaptureFacility> m_facility;
    std::mutex m_slotLock;
    std::unique_ptr<ActiveCapture> m_slot;
};

// Scale (by the size rules), encode at the matching quality, base64.
FrameResult encodeFrame(const ImageView& image, std::uint32_t maxSide);

}  // namespace solva::capture
