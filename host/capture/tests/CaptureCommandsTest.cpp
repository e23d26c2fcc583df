// The capture commands as the host's bridge runs them: through the real command table, with a real
// Qt event loop for the answers, on a private X desktop with real client windows.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <map>

#include "CaptureCommands.h"
#include "TestImages.h"
#include "XDesktop.h"

using namespace solva;
using namespace solva::capture::testing;

namespace {

// Set by main before any test runs; it points at a desktop on main's stack that outlives
// RUN_ALL_TESTS, so every test opens its windows on the same 1920x1080 screen.
XDesktop* g_desktop = nullptr;

// Filled in by the dispatch callback: arrived ends waitFor, onMainThread records which thread
// delivered the answer, and result holds the command's reply.
struct Answer {
    bool arrived = false;
    bool onMainThread = false;
    CommandResult result;
};

class CaptureCommandsTest : public ::testing::Test {
protected:
    // The test's windows are its own children; the host whose windows are hidden is another process.
    void SetUp() override { registerCaptureCommands(m_table, {m_host.pid(), ""}); }

    // Dispatches now; the answer is filled in whenever it comes.
    std::shared_ptr<Answer> send(const std::string& name, const Json& params) {
        auto answer = std::make_shared<Answer>();
        // The callback captures the shared_ptr by value, so the Answer stays alive however late
        // the reply comes, even after the caller has dropped its own copy.
        m_table.dispatch(name, params, [answer](CommandResult result) {
            answer->arrived = true;
            answer->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            answer->result = std::move(result);
        });
        return answer;
    }

    // Runs the event loop until every answer has arrived (bounded).
    static bool waitFor(const std::vector<std::shared_ptr<Answer>>& answers) {
        // Each poll runs pending Qt events on this thread; queued replies are delivered only then,
        // so without processEvents asynchronous answers would never arrive and the wait would give
        // up after 30 seconds.
        return eventually(
            [&] {
                QCoreApplication::processEvents();
                return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a->arrived; });
            },
            std::chrono::seconds(30));
    }

    // An error answer is recorded as a non-fatal failure and yields an empty Rgb, so the caller's
    // size checks fail visibly instead of reading a missing field.
    static Rgb picture(const Answer& answer) {
        EXPECT_TRUE(answer.result.ok) << answer.result.error;
        if (!answer.result.ok) return {};
        EXPECT_EQ(answer.result.value["mime"], "image/jpeg");
        return decodeJpeg(base64Decode(answer.result.value["base64"].get<std::string>()));
    }

    // A sleeping child process whose pid is registered as the host, so the windows this test opens
    // belong to someone else and are not hidden.
    ChildProcess m_host{{"sleep", "600"}, ""};
    CommandTable m_table;
};

}  // namespace

// All five requests are dispatched before any answer is awaited, so they are in flight together;
// index 3 asks for window id 1, which the desktop does not have, and index 4 is a display with no
// max_side.
TEST_F(CaptureCommandsTest, FramesInFlightTogetherEachReachTheirOwnCallerOnTheMainThread) {
    std::vector<XDesktop::Window> windows;
    // Each window gets a hex colour for openWindow and the packed value to check; windows sit 350
    // pixels apart from x = 0, so the 300-wide windows never overlap.
    const std::pair<const char*, std::uint32_t> colours[] = {{"ff0000", 0xff0000}, {"00ff00", 0x00ff00}, {"0000ff", 0x0000ff}};
    int x = 0;
    for (const auto& [hex, value] : colours) {
        windows.push_back(g_desktop->openWindow(std::string("Janela ") + hex, "janela", "Janela", 300, 200, x, 0, hex, hex));
        x += 350;
    }
    std::vector<std::shared_ptr<Answer>> answers;
    for (const auto& window : windows)
        answers.push_back(send("capture_source_frame", {{"source_kind", "window"}, {"source_id", std::to_string(window.id)}, {"max_side", 640}}));
    answers.push_back(send("capture_source_frame", {{"source_kind", "window"}, {"source_id", "1"}, {"max_side", 640}}));
    answers.push_back(send("capture_source_frame", {{"source_kind", "display"}, {"source_id", "display-0"}}));
    ASSERT_TRUE(waitFor(answers));

    for (std::size_t i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(answers[i]->onMainThread);
        const Rgb frame = picture(*answers[i]);
        // A 300x200 window is smaller than max_side 640, so the frame keeps the window's width
        // instead of being enlarged.
        ASSERT_EQ(frame.width, 300u);
        const std::uint8_t* centre = frame.at(150, 100);
        const std::uint32_t expected = colours[i].second;
        // A tolerance of 24 per channel absorbs JPEG compression error around the centre pixel at
        // (150, 100).
        EXPECT_NEAR(centre[0], (expected >> 16) & 255, 24) << i;
        EXPECT_NEAR(centre[1], (expected >> 8) & 255, 24) << i;
        EXPECT_NEAR(centre[2], expected & 255, 24) << i;
    }
    EXPECT_FALSE(answers[3]->result.ok);
    EXPECT_EQ(answers[3]->result.error, "source not found");
    // The 1920x1080 screen scaled to the default side of 1280 is 1280 wide.
    EXPECT_EQ(picture(*answers[4]).width, 1280u) << "a missing max_side means 1280";
}

// Each case waits for its own answer before the next is sent; on the 1920x1080 screen, 3840 and
// 1000 both become 1280x720, so out-of-set sides fall back to 1280 rather than being clamped or
// rounded.
TEST_F(CaptureCommandsTest, MaxSideIsNormalisedAndBadArgumentsNeverReachACapture) {
    struct Case {
        const char* what;
        Json params;
        std::string size;  // "WxH" of the frame, or the error text
    };
    const Case cases[] = {
        {"1920 stays", {{"source_kind", "display"}, {"source_id", "display-0"}, {"max_side", 1920}}, "1920x1080"},
        {"640 stays", {{"source_kind", "display"}, {"source_id", "display-0"}, {"max_side", 640}}, "640x360"},
        {"null", {{"source_kind", "display"}, {"source_id", "display-0"}, {"max_side", nullptr}}, "1280x720"},
        {"3840", {{"source_kind", "display"}, {"source_id", "display-0"}, {"max_side", 3840}}, "1280x720"},
        {"1000", {{"source_kind", "display"}, {"source_id", "display-0"}, {"max_side", 1000}}, "1280x720"},
        {"a string", {{"source_kind", "display"}, {"source_id", "display-0"}, {"max_side", "1920"}},
         "invalid argument \"max_side\" for command \"capture_source_frame\": expected an unsigned 32-bit integer"},
        {"no kind", {{"source_id", "display-0"}}, "missing argument \"source_kind\" for command \"capture_source_frame\""},
        {"empty id", {{"source_kind", "display"}, {"source_id", ""}}, "source not found"},
        {"unknown kind", {{"source_kind", "screen"}, {"source_id", "display-0"}}, "source not found"},
    };
    for (const Case& c : cases) {
        auto answer = send("capture_source_frame", c.params);
        ASSERT_TRUE(waitFor({answer})) << c.what;
        if (answer->result.ok) {
            const Rgb frame = picture(*answer);
            EXPECT_EQ(std::to_string(frame.width) + "x" + std::to_string(frame.height), c.size) << c.what;
        } else {
            EXPECT_EQ(answer->result.error, c.size) << c.what;
        }
    }
}

TEST_F(CaptureCommandsTest, ListsAndTheMonitorFallbackAnswerAtOnce) {
    auto window = g_desktop->openWindow("Editor - notas.txt", "editor", "Editor", 300, 200, 10, 10, "ffffff", "000000");
    ASSERT_TRUE(eventually([&] {
        // The listing is read straight after send without waiting, so the test relies on
        // list_app_windows answering synchronously; eventually retries until the window manager
        // has published the new window.
        const auto windows = send("list_app_windows", nullptr)->result.value;
        return std::any_of(windows.begin(), windows.end(), [&](const Json& w) { return w["id"] == std::to_string(window.id); });
    }));
    const auto displays = send("list_displays", nullptr);
    ASSERT_TRUE(displays->arrived) << "listing answers synchronously";
    ASSERT_EQ(displays->result.value.size(), 1u);
    EXPECT_EQ(displays->result.value[0]["id"], "display-0");

    const auto monitors = send("window.available_monitors", nullptr);
    ASSERT_TRUE(monitors->result.ok) << monitors->result.error;
    ASSERT_EQ(monitors->result.value.size(), 1u);
    // The single monitor reports the size of the private screen made in main.
    EXPECT_EQ(monitors->result.value[0]["size"], Json({{"width", 1920}, {"height", 1080}}));

    EXPECT_TRUE(send("stop_source_capture", nullptr)->result.ok);
    // Command names match case-sensitively, so a differently cased name is not found.
    const auto wrongCase = send("List_Displays", nullptr);
    EXPECT_FALSE(wrongCase->result.ok);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests needs no X server, so neither the desktop nor the Qt application is made for
    // it.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    XDesktop desktop("1920x1080x24");
    g_desktop = &desktop;
    // DISPLAY and the xcb platform are set before QGuiApplication is built, so Qt connects to the
    // private desktop rather than to whatever display the environment had.
    setenv("DISPLAY", desktop.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
