// Real capture on a private Xvfb screen of 3840 × 2160 with openbox, which publishes the EWMH client
// list, and real X client windows. Each test starts its own desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CaptureJson.h"
#include "CaptureService.h"
#include "TestImages.h"
#include "XDesktop.h"
#include "x11/CaptureX11.h"

using namespace solva::capture;
using namespace solva::capture::testing;

namespace {

// Hex colours for openWindow; near() checks against the packed forms of the same values.
constexpr const char* kRed = "ff0000";
constexpr const char* kGreen = "00ff00";
constexpr const char* kBlue = "0000ff";
constexpr const char* kWhite = "ffffff";

class CaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Windows of this test process's children are the ones under test, so the "host" whose own
        // windows are hidden is a separate process.
        m_host = std::make_unique<ChildProcess>(std::vector<std::string>{"sleep", "600"}, m_desktop.display());
        startFacility(m_host->pid());
    }

    void startFacility(int ownProcess) {
        std::string why;
        m_facility = openCaptureX11({ownProcess, m_desktop.display()}, &why);
        ASSERT_TRUE(m_facility) << why;
        m_service = std::make_unique<CaptureService>(m_facility);
    }

    std::vector<AppWindowSource> listed() { return m_service->listAppWindows(); }

    bool isListed(std::uint32_t id) {
        const auto windows = listed();
        return std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return w.id == std::to_string(id); });
    }

    // An error is reported as a non-fatal failure and gives an empty Rgb, so the caller's size
    // assertions then stop the test.
    Rgb capture(const char* kind, const std::string& id, std::uint32_t maxSide) {
        const FrameResult result = m_service->captureFrame(kind, id, maxSide);
        if (const auto* error = std::get_if<CaptureError>(&result)) {
            ADD_FAILURE() << kind << " " << id << ": " << error->text;
            return {};
        }
        return decodeJpeg(base64Decode(std::get<CapturedFrame>(result).base64));
    }

    // Each channel may differ by up to 24, to absorb JPEG compression error.
    static bool near(const std::uint8_t* rgb, std::uint32_t expected) {
        const int want[] = {int(expected >> 16) & 255, int(expected >> 8) & 255, int(expected) & 255};
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(rgb[i]) - want[i]) > 24) return false;
        return true;
    }

    // Declared first, so it is destroyed last, after the service, the facility and the host
    // process that use its display.
    XDesktop m_desktop;
    std::unique_ptr<ChildProcess> m_host;
    std::shared_ptr<CaptureFacility> m_facility;
    std::unique_ptr<CaptureService> m_service;
};

}  // namespace

TEST_F(CaptureX11Test, ListsApplicationWindowsFrontToBackAndCapturesOneById) {
    auto back = m_desktop.openWindow("Relatório.odt - Editor de Texto", "editor", "Editor", 600, 400, 50, 50, kRed, kGreen);
    auto front = m_desktop.openWindow("Notas", "notas", "Notas", 300, 200, 900, 50, kBlue, kWhite);
    ASSERT_TRUE(eventually([&] { return isListed(back.id) && isListed(front.id); }));

    const auto windows = listed();
    const auto find = [&](std::uint32_t id) {
        return std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == std::to_string(id); });
    };
    // The window opened second must be listed first.
    ASSERT_LT(find(front.id), find(back.id)) << "the newest window is in front";
    EXPECT_EQ(find(back.id)->label, "Relatório.odt - Editor de Texto");
    EXPECT_EQ(find(back.id)->appName, "Editor");

    const Rgb frame = capture("window", std::to_string(back.id), 1280);
    // A 600x400 window fits within 1280 and keeps its size; the test expects the first colour on
    // the left half and the second on the right.
    ASSERT_EQ(frame.width, 600u);
    ASSERT_EQ(frame.height, 400u);
    EXPECT_TRUE(near(frame.at(100, 200), 0xff0000));
    EXPECT_TRUE(near(frame.at(500, 200), 0x00ff00));
}

TEST_F(CaptureX11Test, ACoveredWindowStillCapturesItsOwnPixels) {
    auto covered = m_desktop.openWindow("Planilha", "calc", "Calc", 500, 300, 200, 200, kRed, kGreen);
    auto cover = m_desktop.openWindow("Por cima", "cover", "Cover", 900, 700, 100, 100, kBlue, kBlue);
    ASSERT_TRUE(eventually([&] { return isListed(covered.id) && isListed(cover.id); }));

    // Scaling 3840x2160 to 2560 is a factor of 2/3, so screen point (300, 300) maps to (200, 200);
    // it lies inside both windows, and blue shows that the cover is on top.
    const Rgb screen = capture("display", "display-0", 2560);
    ASSERT_EQ(screen.width, 2560u);
    EXPECT_TRUE(near(screen.at(300 * 2 / 3, 300 * 2 / 3), 0x0000ff)) << "the blue window is on top on screen";

    // Captured by id, the covered window still shows its own red and green halves.
    const Rgb frame = capture("window", std::to_string(covered.id), 1280);
    ASSERT_EQ(frame.width, 500u);
    EXPECT_TRUE(near(frame.at(50, 150), 0xff0000));
    EXPECT_TRUE(near(frame.at(450, 150), 0x00ff00));
}

TEST_F(CaptureX11Test, AClosedWindowIsSourceNotFound) {
    auto window = m_desktop.openWindow("Vai fechar", "temp", "Temp", 300, 300, 10, 10, kRed, kRed);
    ASSERT_TRUE(eventually([&] { return isListed(window.id); }));
    // Killing the window's process removes the window; the test waits until it leaves the listing
    // before capturing by its old id.
    window.process->kill();
    ASSERT_TRUE(eventually([&] { return !isListed(window.id); }));
    const FrameResult result = m_service->captureFrame("window", std::to_string(window.id), 1280);
    ASSERT_TRUE(std::holds_alternative<CaptureError>(result));
    EXPECT_EQ(std::get<CaptureError>(result).text, "source not found");
}

TEST_F(CaptureX11Test, TheHostsOwnWindowsAreNeverListedButOthersAre) {
    // The host's window comes from a child of the host process, as the web view's window does.
    ChildProcess hostWindow({"sh", "-c",
                             std::string(SOLVA_TEST_WINDOW) + " Solva solva Solva 800 600 0 0 ffffff ffffff & wait"},
                            m_desktop.display());
    startFacility(hostWindow.pid());
    auto other = m_desktop.openWindow("Outro programa", "outro", "Outro", 300, 300, 900, 10, kRed, kRed);
    ASSERT_TRUE(eventually([&] { return isListed(other.id); }));
    // Seen by a process that is not the host, the host's window is there...
    std::string why;
    CaptureService outsider(openCaptureX11({m_host->pid(), m_desktop.display()}, &why));
    ASSERT_TRUE(eventually([&] {
        const auto windows = outsider.listAppWindows();
        return std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w.label == "Solva"; });
    }));
    // ...but the host itself never lists it.
    for (const auto& window : listed()) EXPECT_NE(window.label, "Solva");
}

// At 1920 the 3840x2160 screen becomes 1920x1080 with quality 88; at 640 it is a 640x360 thumbnail
// with quality 72.
TEST_F(CaptureX11Test, A4kDisplayAt1920IsA1920x1080JpegOfQuality88AndAt640A640x360OfQuality72) {
    const auto displays = m_service->listDisplays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].id, "display-0");
    EXPECT_FALSE(displays[0].label.empty());

    // The process id in the file name keeps concurrent runs from writing the same file.
    const auto file = std::filesystem::temp_directory_path() / ("solva-x11-" + std::to_string(getpid()) + ".jpg");
    for (const auto& [side, expected] : {std::pair{1920u, "1920 1080 88"}, std::pair{640u, "640 360 72"}}) {
        const FrameResult result = m_service->captureFrame("display", "display-0", side);
        ASSERT_TRUE(std::holds_alternative<CapturedFrame>(result));
        const auto bytes = base64Decode(std::get<CapturedFrame>(result).base64);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // ImageMagick reads the file on its own and estimates the quality from the quantisation tables.
        std::string identified;
        // The format has no trailing newline, so the line is compared exactly; if identify cannot
        // run, identified stays empty and the check fails.
        if (FILE* pipe = popen(("identify -format '%w %h %Q' " + file.string()).c_str(), "r")) {
            char line[128] = {};
            if (std::fgets(line, sizeof line, pipe)) identified = line;
            pclose(pipe);
        }
        EXPECT_EQ(identified, expected);
    }
    std::filesystem::remove(file);
}

TEST_F(CaptureX11Test, TheBrowserSourceTakesTheFirstBrowserWindow) {
    // With no browser window open yet, the browser source is not found.
    EXPECT_EQ(std::get<CaptureError>(m_service->captureFrame("browser", "", 1280)).text, "source not found");
    auto browser = m_desktop.openWindow("Notícias", "chromium", "Chromium", 400, 300, 10, 10, kGreen, kGreen);
    ASSERT_TRUE(eventually([&] { return isListed(browser.id); }));
    const Rgb frame = capture("browser", "", 1280);
    ASSERT_EQ(frame.width, 400u);
    EXPECT_TRUE(near(frame.at(200, 150), 0x00ff00));
}

TEST_F(CaptureX11Test, TheCommandLineToolPrintsTheCommandAnswers) {
    auto window = m_desktop.openWindow("Ferramenta", "ferramenta", "Ferramenta", 300, 200, 10, 10, kRed, kRed);
    ASSERT_TRUE(eventually([&] { return isListed(window.id); }));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string outStart, err;
    };
    // Exit status 0 prints JSON on stdout, 1 prints the error on stderr, and 2 marks bad usage (a
    // non-numeric max side, an unknown command), whose stderr is not checked. display-7 still
    // succeeds because an index out of range falls back to the first display. "/9j/" begins the
    // Base64 of bytes FF D8 FF, the start of a JPEG, as in the Base64 test.
    const Case cases[] = {
        {{"displays"}, 0, R"([{"id":"display-0","label":")", ""},
        {{"windows"}, 0, "[", ""},
        {{"frame", "window", std::to_string(window.id), "640"}, 0, R"({"mime":"image/jpeg","base64":"/9j/)", ""},
        {{"frame", "display", "display-7"}, 0, R"({"mime":"image/jpeg","base64":"/9j/)", ""},
        {{"frame", "window", "1"}, 1, "", "source not found\n"},
        {{"frame", "display", ""}, 1, "", "source not found\n"},
        {{"frame", "display", "display-0", "wide"}, 2, "", ""},
        {{"pictures"}, 2, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {SOLVA_CAPTURE_TOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess tool(argv, m_desktop.display());
        std::string out, err;
        EXPECT_EQ(tool.waitForExit(&out, &err), c.status) << c.args[0] << " " << err;
        EXPECT_TRUE(out.starts_with(c.outStart)) << out.substr(0, 80);
        if (c.status != 2) {
            EXPECT_EQ(err, c.err);
        }
    }
    // A second run checks the whole entry for the window, including its app_name.
    ChildProcess windows({SOLVA_CAPTURE_TOOL, "windows"}, m_desktop.display());
    std::string out;
    windows.waitForExit(&out, nullptr);
    EXPECT_NE(out.find(R"({"id":")" + std::to_string(window.id) + R"(","label":"Ferramenta","app_name":"Ferramenta"})"),
              std::string::npos)
        << out;
}
