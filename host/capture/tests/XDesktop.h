#pragma once
// A private X desktop for tests: an Xvfb screen of the size a test asks for with openbox on it, and
// child processes (real X clients) started on it. Everything is stopped when the objects go away.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace solva::capture::testing {

class ChildProcess {
public:
    // Starts argv[0] with DISPLAY set; its standard output is readable line by line. A quiet process
    // writes to /dev/null instead: the X server can log more than a pipe holds and would then stall.
    ChildProcess(const std::vector<std::string>& argv, const std::string& display, bool quiet = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    std::optional<std::string> readLine(std::chrono::milliseconds limit);
    // Everything the process wrote until it ended, and its exit status.
    int waitForExit(std::string* out, std::string* err);
    void kill();

private:
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    std::string m_buffer;
};

class XDesktop {
public:
    explicit XDesktop(const std::string& screen = "3840x2160x24");
    ~XDesktop();
    const std::string& display() const { return m_display; }
    // A real client window; returns its id once it has painted.
    struct Window {
        std::unique_ptr<ChildProcess> process;
        std::uint32_t id = 0;
    };
    Window openWindow(const std::string& title, const std::string& instance, const std::string& className,
                      int width, int height, int x, int y, const std::string& left, const std::string& right);

private:
    std::unique_ptr<ChildProcess> m_server, m_windowManager;
    std::string m_display;
};

// Polls `condition` until it holds or `limit` passes; the caller asserts on the result.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace solva::capture::testing
