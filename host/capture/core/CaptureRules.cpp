/*
 * Implements the pure capture rules: frame sizing, the filters and labels that decide which
 * windows and displays are listed, display-id and source-kind parsing, and name extraction from
 * EDID blocks and .desktop files. Each window is judged by one lower-case "app title" text,
 * matched by substring.
 */
#include "CaptureRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace solva::capture {

namespace {

// Application windows the browser source may pick, in the order they are tried.
constexpr std::array<std::string_view, 7> kBrowserWords = {
    "chrome", "chromium", "firefox", "msedge", "brave", "safari", "opera"};

constexpr std::string_view kDisplayIdPrefix = "display-";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::uint32_t atLeastOne(float value) {
    // std::round on a float rounds halves away from zero.
    const float rounded = std::round(value);
    // For example, a 1 × 4000 strip brought to 1920 gives a width of 0.48, which rounds to 0 and
    // is raised to 1.
    return rounded < 1.0f ? 1u : static_cast<std::uint32_t>(rounded);
}

}  // namespace

std::uint32_t normaliseMaxSide(std::optional<std::uint32_t> requested) {
    if (requested && (*requested == 640 || *requested == 1920 || *requested == 2560)) return *requested;
    return kDefaultMaxSide;
}

int jpegQuality(std::uint32_t maxSide) { return maxSide <= kThumbnailMaxSide ? 72 : 88; }

Size lanczosSize(Size source, std::uint32_t maxSide) {
    // For example, 3840 × 2160 at maxSide 1920: m is 3840, so the sides are 3840·1920/3840 = 1920
    // and 2160·1920/3840 = 1080.
    const float m = static_cast<float>(std::max(source.width, source.height));
    const float s = static_cast<float>(maxSide);
    // A side can round to zero for extreme shapes (a 1-pixel strip); an image needs at least one row.
    return {atLeastOne(static_cast<float>(source.width) * s / m),
            atLeastOne(static_cast<float>(source.height) * s / m)};
}

Size thumbnailSize(Size source, std::uint32_t maxSide) {
    const double s = maxSide;
    // The smaller ratio makes both sides fit. For example, 1920 × 1080 at 640 gives min(0.333,
    // 0.593), so 640 × 360; the clamp keeps each side between 1 and maxSide.
    const double ratio = std::min(s / source.width, s / source.height);
    auto side = [&](std::uint32_t v) {
        const double rounded = std::round(v * ratio);
        return static_cast<std::uint32_t>(std::clamp(rounded, 1.0, s));
    };
    return {side(source.width), side(source.height)};
}

ScalePlan planScale(Size source, std::uint32_t maxSide) {
    // An unknown (zero) size, or one already small enough, is encoded as is. Otherwise a maxSide
    // above 640 takes the Lanczos path and 640 itself takes the thumbnail path.
    if (source.width == 0 || source.height == 0 || std::max(source.width, source.height) <= maxSide)
        return {ScaleMethod::Keep, source};
    if (maxSide > kThumbnailMaxSide) return {ScaleMethod::Lanczos3, lanczosSize(source, maxSide)};
    return {ScaleMethod::Thumbnail, thumbnailSize(source, maxSide)};
}

// Only ASCII whitespace is removed; other bytes, including non-ASCII spaces, are kept.
std::string trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string windowMatchText(const std::optional<std::string>& app, std::string_view title) {
    std::string text = app ? *app : std::string();
    // The space is added even without an app, so an unknown app gives " title" with a leading
    // space.
    text += ' ';
    text += title;
    return asciiLower(text);
}

bool isExcludedWindow(std::string_view matchText) {
    const auto phrases = excludedWindowPhrases();
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return matchText.find(phrase) != std::string_view::npos; });
}

bool looksLikeBrowser(std::string_view matchText) {
    return std::any_of(kBrowserWords.begin(), kBrowserWords.end(),
                       [&](std::string_view word) { return matchText.find(word) != std::string_view::npos; });
}

bool isTooSmallWindow(Size frame) {
    // A zero side means unknown, so 0 × 40 is kept while 800 × 40 is dropped.
    return frame.width != 0 && frame.height != 0 &&
           (frame.width < kSmallestListedWindowSide || frame.height < kSmallestListedWindowSide);
}

std::optional<AppWindowSource> toAppWindowSource(const WindowCandidate& window) {
    const std::string title = trim(window.title);
    std::optional<std::string> app;
    if (window.app) {
        if (std::string trimmed = trim(*window.app); !trimmed.empty()) app = std::move(trimmed);
    }
    // The exclusion test below sees the trimmed texts. A window with neither a title nor an app is
    // never offered.
    if (title.empty() && !app) return std::nullopt;
    if (isExcludedWindow(windowMatchText(app, title))) return std::nullopt;
    if (isTooSmallWindow(window.frame)) return std::nullopt;
    // The label is the title, else the app name, which the check above guarantees is present here.
    return AppWindowSource{windowIdText(window.id), title.empty() ? *app : title, app};
}

std::string displayName(const DisplayNames& names) {
    if (std::string device = trim(names.deviceName); !device.empty()) return device;
    return trim(names.friendlyName);
}

DisplaySource toDisplaySource(const DisplayNames& names, std::size_t index) {
    std::string label = displayName(names);
    // People see displays numbered from one while ids count from zero: the first unnamed display
    // is "Tela 1" with id "display-0".
    if (label.empty()) label = "Tela " + std::to_string(index + 1);
    return {std::string(kDisplayIdPrefix) + std::to_string(index), std::move(label)};
}

std::optional<std::size_t> displayIndexFromId(std::string_view id) {
    if (!id.starts_with(kDisplayIdPrefix)) return std::nullopt;
    std::string_view digits = id.substr(kDisplayIdPrefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        // The check runs before multiplying, so an index too large for size_t yields nothing
        // instead of wrapping.
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::size_t> resolveDisplay(std::span<const DisplayNames> displays, std::string_view id) {
    if (displays.empty()) return std::nullopt;
    const std::optional<std::size_t> index = displayIndexFromId(id);
    for (std::size_t i = 0; i < displays.size(); ++i) {
        // Each display is tested for both a name match and an index match in turn. So an earlier
        // display whose name equals the id wins over the display the index names. A missing index
        // never equals i.
        if (displayName(displays[i]) == id || index == i) return i;
    }
    return 0;
}

std::optional<SourceKind> parseSourceKind(std::string_view kind) {
    if (kind == "display") return SourceKind::Display;
    if (kind == "window") return SourceKind::Window;
    if (kind == "browser") return SourceKind::Browser;
    return std::nullopt;
}

std::string windowIdText(std::uint32_t id) { return std::to_string(id); }

std::string edidModelName(std::span<const std::uint8_t> edid) {
    constexpr std::size_t kFirstDescriptor = 54, kDescriptorSize = 18, kDescriptors = 4;
    // All four 18-byte descriptors after offset 54 must be present, 126 bytes in all; shorter
    // input gives the empty text.
    if (edid.size() < kFirstDescriptor + kDescriptorSize * kDescriptors) return {};
    for (std::size_t d = 0; d < kDescriptors; ++d) {
        const auto block = edid.subspan(kFirstDescriptor + d * kDescriptorSize, kDescriptorSize);
        // Only a block that starts with three zero bytes and tag 0xFC holds the name, and the
        // first such block decides.
        if (block[0] != 0 || block[1] != 0 || block[2] != 0 || block[3] != 0xFC) continue;
        std::string name;
        // The name starts at byte 5 and stops at a newline or at the block's end, so it has at
        // most 13 characters.
        for (std::size_t i = 5; i < kDescriptorSize && block[i] != '\n'; ++i) name += static_cast<char>(block[i]);
        return trim(name);
    }
    return {};
}

std::optional<std::string> desktopEntryName(std::string_view content) {
    bool inEntry = false;
    std::optional<std::string> plain, portuguese, brazilian;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string line = trim(content.substr(0, end));
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trim(std::string_view(line).substr(0, equals));
        std::string value = trim(std::string_view(line).substr(equals + 1));
        // Empty values are skipped, so "Name=" does not hide an earlier name. A repeated key keeps
        // its last value.
        if (value.empty()) continue;
        if (key == "Name") plain = std::move(value);
        else if (key == "Name[pt_BR]") brazilian = std::move(value);
        else if (key == "Name[pt]") portuguese = std::move(value);
    }
    if (brazilian) return brazilian;
    if (portuguese) return portuguese;
    return plain;
}

}  // namespace solva::capture
