/*
 * Checks how chromiumArguments turns ChromiumOptions into switches, which device paths count as
 * GPU devices, and how a major version is read from a product string. Each command-line case lists
 * switches that must appear and switches that must not.
 */
#include "ChromiumCommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace solva {
namespace {

bool has(const std::vector<std::string>& args, const std::string& arg)
{
    // Matches whole arguments only, so "--disable-gpu" does not match "--disable-gpu-compositing".
    return std::find(args.begin(), args.end(), arg) != args.end();
}

TEST(ChromiumCommandLine, SwitchesFollowTheOptions)
{
    struct Case { ChromiumOptions options; std::vector<std::string> present; std::vector<std::string> absent; };
    for (const Case& c : {
             // The positional fields are the profile path, disable-GPU, no-sandbox and the
             // debugging port. With port 0 the loopback address switch is absent. With 9333 both
             // the port switch and the address switch appear.
             Case{{"/p", false, false, 0}, {"--user-data-dir=/p", "--remote-debugging-pipe", "--class=Solva", "--window-size=1280,800",
                                          "--password-store=basic", "--autoplay-policy=no-user-gesture-required"},
                  {"--disable-gpu", "--disable-gpu-compositing", "--no-sandbox", "--remote-debugging-address=127.0.0.1"}},
             Case{{"/p", true, false, 0}, {"--disable-gpu", "--disable-gpu-compositing"}, {"--no-sandbox"}},
             Case{{"/p", false, true, 0}, {"--no-sandbox"}, {"--disable-gpu"}},
             Case{{"/p", false, false, 9333}, {"--remote-debugging-port=9333", "--remote-debugging-address=127.0.0.1"}, {}},
             // No graphics device: software compositing from the start, whatever the preference says.
             Case{{"/p", false, false, 0, false}, {"--disable-gpu", "--disable-gpu-compositing"}, {}},
         }) {
        const auto args = chromiumArguments(c.options);
        for (const auto& arg : c.present)
            EXPECT_TRUE(has(args, arg)) << arg;
        for (const auto& arg : c.absent)
            EXPECT_FALSE(has(args, arg)) << arg;
        // The boot page is the app window's first page, given last.
        EXPECT_EQ(args.back(), "--app=" + std::string(kBootPage));
    }
}

TEST(ChromiumCommandLine, GpuDeviceFiles)
{
    // Card and render nodes, the NVIDIA control node and /dev/dxg count as GPU devices.
    for (const auto* path : {"/dev/dri/card0", "/dev/dri/renderD128", "/dev/nvidiactl", "/dev/dxg"})
        EXPECT_TRUE(isGpuDeviceFile(path)) << path;
    // A by-path directory or link, a uvm node, a framebuffer, a trailing slash and the empty path
    // do not count.
    for (const auto* path : {"/dev/dri/by-path", "/dev/dri/by-path/pci-0000:00:02.0-card", "/dev/nvidia0-uvm", "/dev/fb0", "/dev/dri/", ""})
        EXPECT_FALSE(isGpuDeviceFile(path)) << path;
}

TEST(ChromiumCommandLine, MajorVersion)
{
    // The number before the first dot after the slash is the major version. A missing slash, a
    // missing number or a non-numeric number gives nullopt.
    EXPECT_EQ(chromiumMajorVersion("Chrome/156.0.8078.149"), 156);
    EXPECT_EQ(chromiumMajorVersion("HeadlessChrome/120.0.1"), 120);
    EXPECT_EQ(chromiumMajorVersion("Chrome/"), std::nullopt);
    EXPECT_EQ(chromiumMajorVersion("Chrome"), std::nullopt);
    EXPECT_EQ(chromiumMajorVersion("Chrome/x.1"), std::nullopt);
}

} // namespace
} // namespace solva
