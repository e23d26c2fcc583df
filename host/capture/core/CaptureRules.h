#pragma once
// Pure rules of capture sources: frame sizes, window filtering, labels and source resolution.
// No platform code here, so every rule is unit-tested without a display.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace solva::capture {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

inline constexpr std::uint32_t kDefaultMaxSide = 1280;
inline constexpr std::uint32_t kThumbnailMaxSide = 640;
inline constexpr std::uint32_t kSmallestListedWindowSide = 64;

// 640, 1920 and 2560 are kept; anything else, and no value at all, becomes 1280.
std::uint32_t normaliseMaxSide(std::optional<std::uint32_t> requested);

int jpegQuality(std::uint32_t maxSide);

enum class ScaleMethod { Keep, Lanczos3, Thumbnail };

struct ScalePlan {
    ScaleMethod method = ScaleMethod::Keep;
    Size size;
    friend bool operator==(const ScalePlan&, const ScalePlan&) = default;
};

// How an image of `source` size is brought to a longest side of at most `maxSide` (already normalised).
ScalePlan planScale(Size source, std::uint32_t maxSide);

// round(w·s/m) × round(h·s/m) in single precision, halves away from zero.
Size lanczosSize(Size source, std::uint32_t maxSide);

// Fits inside maxSide × maxSide keeping the aspect ratio, each side at least 1.
Size thumbnailSize(Size source, std::uint32_t maxSide);

std::string trim(std::string_view text);
std::string asciiLower(std::string_view text);

// The phrases that keep a window out of the list (shared with the interface).
std::span<const std::string_view> excludedWindowPhrases();

// "<app> <title>" in lower case; the app part is empty when the application name is unknown.
std::string windowMatchText(const std::optional<std::string>& app, std::string_view title);
bool isExcludedWindow(std::string_view matchText);
bool looksLikeBrowser(std::string_view matchText);
// Both sides known and one of them below 64 pixels.
bool isTooSmallWindow(Size frame);

struct WindowCandidate {
    std::uint32_t id = 0;
    std::string title;               // raw, trimmed here
    std::optional<std::string> app;  // raw, trimmed here; empty counts as unknown
    Size frame;                      // 0 for an unknown side
};

struct AppWindowSource {
    std::string id;
    std::string label;
    std::optional<std::string> appName;
    friend bool operator==(const AppWindowSource&, const AppWindowSource&) = default;
};

// The listed form of a window, or nothing when the window is not offered.
std::optional<AppWindowSource> toAppWindowSource(const WindowCandidate& window);

struct DisplayNames {
    std::string deviceName;
    std::string friendlyName;
};

struct DisplaySource {
    std::string id;
    std::string label;
    friend bool operator==(const DisplaySource&, const DisplaySource&) = default;
};

// Device name, else friendly name (both trimmed), else the empty text.
std::string displayName(const DisplayNames& names);
DisplaySource toDisplaySource(const DisplayNames& names, std::size_t index);

// The index written in a display id: "display-" then an optional "+" and decimal digits only.
std::optional<std::size_t> displayIndexFromId(std::string_view id);

// The display a capture request means: the first whose name equals the id or whose index the id
// names, else the first display. Nothing only when there is no display at all.
std::optional<std::size_t> resolveDisplay(std::span<const DisplayNames> displays, std::string_view id);

enum class SourceKind { Display, Window, Browser };
std::optional<SourceKind> parseSourceKind(std::string_view kind);

// A window id as listed: the decimal text of the identifier, nothing else.
std::string windowIdText(std::uint32_t id);

// The model name in an EDID block (display descriptor 0xFC), or the empty text.
std::string edidModelName(std::span<const std::uint8_t> edid);

// The name of the [Desktop Entry] group of a .desktop file, preferring Brazilian Portuguese.
std::optional<std::string> desktopEntryName(std::string_view content);

}  // namespace solva::capture
