#include "ChromiumCommandLine.h"

#include <charconv>

namespace solva {

std::vector<std::string> chromiumArguments(const ChromiumOptions& options)
{
    std::vector<std::string> args{
        "--remote-debugging-pipe",
        "--user-data-dir=" + options.profileDir,
        "--class=Solva",
        "--window-size=1280,800",
        "--password-store=basic",
        "--autoplay-policy=no-user-gesture-required",
        // LiveKit on a local network needs the real host candidates, not mDNS names. An app with one window
        // gains nothing from a spare renderer kept ready for new tabs (about 24 MB).
        "--disable-features=WebRtcHideLocalIpsWithMdns,SpareRendererForSitePerProcess",
        "--no-first-run",
        "--no-default-browser-check",
        "--hide-crash-restore-bubble",
        "--lang=pt-BR",
        "--accept-lang=pt-BR,pt",
    };
    if (options.hardwareAccelerationDisabled || !options.gpuDevicePresent) {
        args.emplace_back("--disable-gpu");
        args.emplace_back("--disable-gpu-compositing");
    }
    if (options.runningAsRoot) {
        args.emplace_back("--no-sandbox");
        // Without it Chromium puts a warning bar about --no-sandbox over the app.
        args.emplace_back("--test-type");
    }
    if (options.devToolsPort > 0) {
        args.push_back("--remote-debugging-port=" + std::to_string(options.devToolsPort));
        args.emplace_back("--remote-debugging-address=127.0.0.1");
    }
    args.push_back("--app=" + std::string(kBootPage));
    return args;
}

bool isGpuDeviceFile(std::string_view path)
{
    constexpr std::string_view dri = "/dev/dri/";
    if (path.starts_with(dri)) {
        const auto name = path.substr(dri.size());
        return (name.starts_with("card") || name.starts_with("renderD")) && name.find('/') == std::string_view::npos;
    }
    return path == "/dev/nvidiactl" || path == "/dev/dxg";
}

std::optional<int> chromiumMajorVersion(std::string_view product)
{
    const auto slash = product.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto digits = product.substr(slash + 1);
    int major = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
    if (error != std::errc() || end == digits.data())
        return std::nullopt;
    return major;
}

} // namespace solva
