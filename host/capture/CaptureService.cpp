/*
 * Implements the capture commands on top of a CaptureFacility. Listings map the facility's
 * enumerations through the source rules. A frame request resolves the source, captures it and
 * hands the pixels to encodeFrame. captureSource reports through `found` whether a source was
 * chosen, so that a missing source and a failed capture give different errors.
 */
#include "CaptureService.h"

#include "core/Base64.h"
#include "image/JpegEncoder.h"
#include "image/ScaledJpeg.h"

namespace solva::capture {

CaptureService::CaptureService(std::shared_ptr<CaptureFacility> facility) : m_facility(std::move(facility)) {}

std::vector<DisplaySource> CaptureService::listDisplays() const {
    std::vector<DisplaySource> sources;
    const auto displays = m_facility->displays();
    if (!displays) return sources;
    // Ids come from the position in this enumeration, so the first display is "display-0". An
    // unnamed display is labelled "Tela 1", "Tela 2" and so on.
    for (std::size_t i = 0; i < displays->size(); ++i) sources.push_back(toDisplaySource((*displays)[i].names, i));
    return sources;
}

std::vector<AppWindowSource> CaptureService::listAppWindows() const {
    std::vector<AppWindowSource> sources;
    const auto windows = m_facility->windows();
    if (!windows) return sources;
    for (const WindowInfo& window : *windows) {
        // The facility does not filter windows, so the listing rules drop nameless, excluded and
        // too-small ones here.
        if (auto source = toAppWindowSource({window.id, window.title, window.app, window.frame}))
            sources.push_back(std::move(*source));
    }
    return sources;
}

std::optional<Image> CaptureService::captureSource(std::string_view kind, std::string_view id, bool& found) const {
    found = false;
    const auto sourceKind = parseSourceKind(kind);
    if (!sourceKind) return std::nullopt;
    if (*sourceKind == SourceKind::Display) {
        if (id.empty()) return std::nullopt;
        const auto displays = m_facility->displays();
        if (!displays) return std::nullopt;
        std::vector<DisplayNames> names;
        for (const DisplayInfo& display : *displays) names.push_back(display.names);
        // resolveDisplay falls back to the first display, so any non-empty id finds one whenever a
        // display exists. For example, "display-9" with two displays captures display 0.
        const auto index = resolveDisplay(names, id);
        if (!index) return std::nullopt;
        found = true;
        return m_facility->captureDisplay((*displays)[*index]);
    }
    if (*sourceKind == SourceKind::Window && id.empty()) return std::nullopt;
    const auto windows = m_facility->windows();
    if (!windows) return std::nullopt;
    for (const WindowInfo& window : *windows) {
        // A browser request ignores the id and takes the first window, front to back, whose app or
        // title contains a browser word, even a window the listing would hide. A window id must
        // match the decimal text exactly, so "042" never finds window 42.
        const bool wanted = *sourceKind == SourceKind::Window
                                ? windowIdText(window.id) == id
                                : looksLikeBrowser(windowMatchText(window.app, trim(window.title)));
        if (wanted) {
            found = true;
            return m_facility->captureWindow(window.id);
        }
    }
    return std::nullopt;
}

FrameResult CaptureService::captureFrame(std::string_view kind, std::string_view id, std::uint32_t maxSide) const {
    bool found = false;
    const std::optional<Image> image = captureSource(kind, id, found);
    // An unknown kind or an empty id also ends here, because captureSource leaves `found` false.
    if (!found) return CaptureError{std::string(kSourceNotFound)};
    if (!image) return CaptureError{std::string(kCaptureFailed)};
    return encodeFrame(image->view(), maxSide);
}

void CaptureService::stopSourceCapture() {
    std::unique_ptr<ActiveCapture> previous;
    {
        std::lock_guard lock(m_slotLock);
        previous = std::move(m_slot);
    }
    // Released outside the lock: stopping a capture may take a while.
}

FrameResult encodeFrame(const ImageView& image, std::uint32_t maxSide) {
    const ScalePlan plan = planScale({image.width, image.height}, maxSide);
    // Quality follows the requested maxSide, not the image: a 500-pixel image kept as is under
    // maxSide 640 is still encoded at 72.
    const int quality = jpegQuality(maxSide);
    const std::optional<JpegBytes> jpeg =
        plan.method == ScaleMethod::Keep
            ? encodeJpeg(image, quality)
            : scaleToJpeg(image, plan.size, plan.method == ScaleMethod::Lanczos3 ? Filter::Lanczos3 : Filter::Box,
                          quality);
    if (!jpeg) return CaptureError{std::string(kEncodeFailed)};
    return CapturedFrame{"image/jpeg", base64Encode(jpeg->bytes())};
}

}  // namespace solva::capture
