#pragma once
// The hardware-acceleration preference: one file, "hardware_acceleration_disabled", in the settings directory.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace solva {

inline constexpr std::string_view kBundleIdentifier = "com.kerno.desktop";
inline constexpr std::string_view kHardwareAccelerationFile = "hardware_acceleration_disabled";

// Disabled exactly when the whole content is UTF-8 and, trimmed of Unicode white space at both ends, is "1".
// A missing or unreadable file is std::nullopt and reads as enabled.
bool hardwareAccelerationDisabled(const std::optional<std::string>& content);

// The settings directory: "com.kerno.desktop" inside $APPDATA when it is set; otherwise, on this
// platform, inside $XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute.
// `env` returns a variable's value, or nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::filesystem::path settingsDirectory(const EnvLookup& env);

} // namespace solva
