#pragma once
// Chromium's command line for the main window, and the version check of the connected browser.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solva {

// Older Chromium lacks protocol features the host relies on (browser-wide request interception,
// the loopback-network permission).
inline constexpr int kMinimumChromiumMajor = 120;

// The page Chromium opens first, given on its command line: app mode needs a real page (about:blank is
// not one), and the host attaches to it before the interface loads. Titled like the window, in the theme's
// background colour, so nothing flashes.
inline constexpr std::string_view kBootPage =
    "data:text/html,<!doctype html><title>Solva</title><style>html{background:%23202124;height:100%}</style>";

struct ChromiumOptions {
    std::string profileDir;
    bool hardwareAccelerationDisabled = false;
    bool runningAsRoot = false;    // Chromium's sandbox refuses to start as root
    int devToolsPort = 0;          // 0: no DevTools port (development and tests only)
    // False on a machine without a graphics device (a virtual machine, a remote or virtual display). Chromium
    // then only finds a software GL (Mesa's llvmpipe) and ends in software compositing anyway, after its GPU
    // process has loaded LLVM and set up GL for nothing: about 35 MB and a slower first paint.
    bool gpuDevicePresent = true;
};

// The device files through which Chromium reaches a GPU on Linux: DRM nodes (/dev/dri/card*, renderD*),
// NVIDIA's control device, and WSL's paravirtual GPU.
bool isGpuDeviceFile(std::string_view path);

std::vector<std::string> chromiumArguments(const ChromiumOptions& options);

// The major version from Browser.getVersion's "product", such as "Chrome/156.0.8078.149".
std::optional<int> chromiumMajorVersion(std::string_view product);

} // namespace solva
