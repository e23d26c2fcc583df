// The command logic over a stand-in facility: the real X11 facility needs a display and is tested
// with real windows in CaptureX11Test; here we reach the cases a desktop cannot be made to show on
// demand (enumeration failures, several displays, a failing capture).
#include <gtest/gtest.h>

#include "CaptureJson.h"
#include "CaptureService.h"
#include "TestImages.h"

using namespace solva::capture;

namespace {

// Each list left empty models a failed enumeration, captureWorks set to false makes every capture
// return nothing, and captured records each request that reached the facility, as "display
// <device>" or "window <id>".
class ScriptedFacility final : public CaptureFacility {
public:
    std::optional<std::vector<DisplayInfo>> displayList;
    std::optional<std::vector<WindowInfo>> windowList;
    bool captureWorks = true;
    std::vector<std::string> captured;

    std::optional<std::vector<DisplayInfo>> displays() override { return displayList; }
    std::optional<std::vector<WindowInfo>> windows() override { return windowList; }
    std::optional<Image> captureDisplay(const DisplayInfo& display) override {
        captured.push_back("display " + display.names.deviceName);
        return picture();
    }
    std::optional<Image> captureWindow(std::uint32_t id) override {
        captured.push_back("window " + std::to_string(id));
        return picture();
    }

private:
    std::optional<Image> picture() const {
        if (!captureWorks) return std::nullopt;
        // Every successful capture is the same 64x48 scene, small enough that any max side keeps
        // it whole.
        return solva::capture::testing::makeScene(64, 48);
    }
};

// Only the device name and size are set and the model name stays empty, so labels come from the
// device name or fall back to "Tela".
DisplayInfo display(const char* device) {
    DisplayInfo info;
    info.names.deviceName = device;
    info.width = 64;
    info.height = 48;
    return info;
}

// Reduces a result to its error text or "frame", so table cases compare a single string.
std::string outcome(const FrameResult& result) {
    if (const auto* error = std::get_if<CaptureError>(&result)) return error->text;
    return "frame";
}

}  // namespace

TEST(CaptureService, ListsInEnumerationOrderWithTheListingRules) {
    auto facility = std::make_shared<ScriptedFacility>();
    // The nameless second display gets "Tela 2". Of the windows, 31 has neither title nor app,
    // 32's app is an excluded phrase and 33 is 40 wide, so only 30 and 34 are listed; 34 has an
    // unknown size and takes its app name as the label.
    facility->displayList = {{display("DP-1"), display(""), display("HDMI-1")}};
    facility->windowList = {{{30, "notas.txt - Editor de texto", "Editor de texto", {800, 600}},
                             {31, "", std::nullopt, {800, 600}},
                             {32, "Painel", std::string("Taskbar"), {800, 600}},
                             {33, "", "Spotify", {40, 300}},
                             {34, "", "Spotify", {0, 0}}}};
    CaptureService service(facility);
    EXPECT_EQ(toJson(service.listDisplays()).dump(),
              R"([{"id":"display-0","label":"DP-1"},{"id":"display-1","label":"Tela 2"},{"id":"display-2","label":"HDMI-1"}])");
    EXPECT_EQ(toJson(service.listAppWindows()).dump(),
              R"([{"id":"30","label":"notas.txt - Editor de texto","app_name":"Editor de texto"},)"
              R"({"id":"34","label":"Spotify","app_name":"Spotify"}])");
}

TEST(CaptureService, EnumerationFailuresListNothing) {
    auto facility = std::make_shared<ScriptedFacility>();
    // Both lists stay empty, so enumeration fails, and the listings are empty arrays rather than
    // errors.
    CaptureService service(facility);
    EXPECT_EQ(toJson(service.listDisplays()).dump(), "[]");
    EXPECT_EQ(toJson(service.listAppWindows()).dump(), "[]");
}

TEST(CaptureService, ResolvesEachKindOfSourceOrSaysWhyNot) {
    struct Case {
        const char* kind;
        const char* id;
        bool displaysFail, windowsFail, captureFails;
        const char* expected;
        const char* capturedSource;  // what reached the facility, empty when nothing did
    };
    // display-2 on two displays falls back to DP-1; "41 " with a trailing space is not an id;
    // window 43 is too small to list but is still captured; the browser source ignores its id and
    // takes window 42, the first browser in enumeration order ahead of 44. A window is only
    // captured once it appears in the enumeration, so failed enumeration reaches no capture, while
    // a failing capture is still attempted and reported as "capture failed".
    const Case cases[] = {
        {"display", "display-1", false, false, false, "frame", "display HDMI-1"},
        {"display", "display-2", false, false, false, "frame", "display DP-1"},  // third of two: the first
        {"display", "HDMI-1", false, false, false, "frame", "display HDMI-1"},
        {"display", "", false, false, false, "source not found", ""},
        {"display", "display-0", true, false, false, "source not found", ""},
        {"window", "41", false, false, false, "frame", "window 41"},
        {"window", "41 ", false, false, false, "source not found", ""},
        {"window", "99", false, false, false, "source not found", ""},
        {"window", "", false, false, false, "source not found", ""},
        {"window", "41", false, true, false, "source not found", ""},
        // Never listed (too small), but still a window that can be captured by its id.
        {"window", "43", false, false, false, "frame", "window 43"},
        {"browser", "", false, false, false, "frame", "window 42"},
        {"browser", "ignored", false, false, false, "frame", "window 42"},
        {"browser", "", false, true, false, "source not found", ""},
        {"screen", "display-0", false, false, false, "source not found", ""},
        {"", "", false, false, false, "source not found", ""},
        {"display", "display-0", false, false, true, "capture failed", "display DP-1"},
        {"window", "42", false, false, true, "capture failed", "window 42"},
    };
    for (const Case& c : cases) {
        // A fresh facility for each case, so captured holds only this case's requests.
        auto facility = std::make_shared<ScriptedFacility>();
        if (!c.displaysFail) facility->displayList = {{display("DP-1"), display("HDMI-1")}};
        if (!c.windowsFail)
            facility->windowList = {{{41, "Planilha", "Calc", {800, 600}},
                                     {42, "Notícias - Chromium", "Chromium", {800, 600}},
                                     {43, "x", std::nullopt, {10, 10}},
                                     {44, "Outro - Firefox", "Firefox", {800, 600}}}};
        facility->captureWorks = !c.captureFails;
        CaptureService service(facility);
        EXPECT_EQ(outcome(service.captureFrame(c.kind, c.id, 1280)), c.expected) << c.kind << " " << c.id;
        const std::vector<std::string> expectedCaptures =
            *c.capturedSource ? std::vector<std::string>{c.capturedSource} : std::vector<std::string>{};
        EXPECT_EQ(facility->captured, expectedCaptures) << c.kind << " " << c.id;
    }
}

TEST(CaptureService, BrowserWithNoBrowserWindowIsNotFound) {
    auto facility = std::make_shared<ScriptedFacility>();
    // Calc is not a browser, so the browser source finds nothing although a window exists.
    facility->windowList = {{{41, "Planilha", "Calc", {800, 600}}}};
    CaptureService service(facility);
    EXPECT_EQ(outcome(service.captureFrame("browser", "", 640)), "source not found");
}
