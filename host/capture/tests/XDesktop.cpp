/*
 * Runs a private X desktop for capture tests and starts test windows on it. ChildProcess forks and
 * execs a program with stdout and stderr on pipes, or on /dev/null when quiet. It buffers stdout
 * for line reads and kills and reaps the child when destroyed. XDesktop starts Xvfb, learns the
 * display number from it, then starts openbox and waits until openbox manages a probe window.
 * openWindow runs the test-window program and reads its ready line to get the window id.
 */
#include "XDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace solva::capture::testing {

namespace {

// Blocks until end of file or a read error; end of file comes only after every copy of the write
// end is closed.
std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    return text;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& display, bool quiet) {
    int out[2], err[2];
    // O_CLOEXEC keeps these pipe ends out of exec'd programs; the copies dup2 makes on 1 and 2 do
    // not carry the flag, so the child still writes through them.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // In quiet mode output goes to /dev/null and the child's pipe ends close on exec, so
        // parent reads see end of file.
        const int sink = quiet ? open("/dev/null", O_WRONLY) : -1;
        dup2(quiet ? sink : out[1], 1);
        dup2(quiet ? sink : err[1], 2);
        // An empty display leaves the inherited DISPLAY unchanged.
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if exec fails; 127 follows the shell's code for a command that could not be
        // run, and _exit skips the copied parent state's exit handlers.
        _exit(127);
    }
    // The parent drops its write ends so its reads reach end of file once the child's copies are
    // gone.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
}

ChildProcess::~ChildProcess() {
    kill();
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
}

// Returns the next line from stdout without its newline, reading more until limit runs out; text
// after that line stays in m_buffer for the next call or for waitForExit. End of file or a read
// error returns nullopt.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{m_out, POLLIN, 0};
        // A timeout or an interrupted poll loops back to check the deadline again.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        m_buffer.append(chunk, n);
    }
}

// Returns the exit code, or 128 plus the signal number if a signal ended the child; SIGTERM, for
// example, gives 143.
int ChildProcess::waitForExit(std::string* out, std::string* err) {
    // Read both pipes to the end first: a child blocked on a full pipe would never exit.
    std::string errText;
    std::thread errReader([&] { errText = readAll(m_err); });
    // Text already buffered by readLine comes first, so nothing read earlier is lost.
    std::string outText = m_buffer + readAll(m_out);
    errReader.join();
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Clearing the pid makes the destructor's kill do nothing for a child that has already been
    // reaped.
    m_pid = -1;
    if (out) *out = outText;
    if (err) *err = errText;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::kill() {
    // Sends SIGTERM, then waitpid blocks until the child has exited.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// Polls every 20 ms until condition holds or limit passes, then tries once more, so a condition
// that turns true right at the deadline still counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

XDesktop::XDesktop(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Xvfb writes the display number it picked to the descriptor it is given.
    const std::string fd = std::to_string(fds[1]);
    m_server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"}, "", true);
    // Closing our copy of the write end lets a failed Xvfb end the read with end of file instead
    // of waiting.
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    char chunk[32];
    // Stops at a newline, at end of file, or after 10 s with no data.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        number.append(chunk, n);
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
    // A reply of "99\n", for example, gives the display ":99".
    m_display = ":" + number.substr(0, number.find('\n'));

    m_windowManager = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, m_display, true);
    // Openbox announces itself before it has finished starting, and drops map requests that arrive
    // meanwhile. It is ready once it manages (reparents) a probe window; the probe is mapped again
    // until that happens.
    xcb_connection_t* c = xcb_connect(m_display.c_str(), nullptr);
    xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root->root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      root->root_visual, 0, nullptr);
    bool managed = false;
    // Up to 50 attempts of 200 ms each, about 10 s in all.
    for (int attempt = 0; attempt < 50 && !managed; ++attempt) {
        xcb_unmap_window(c, probe);
        xcb_map_window(c, probe);
        xcb_flush(c);
        managed = eventually(
            [&] {
                xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
                // A managed window is reparented into a frame, so its parent is no longer the
                // root.
                const bool reparented = tree && tree->parent != tree->root;
                std::free(tree);
                return reparented;
            },
            std::chrono::milliseconds(200));
    }
    xcb_destroy_window(c, probe);
    xcb_disconnect(c);
    if (!managed) throw std::runtime_error("openbox did not take over the screen");
}

XDesktop::~XDesktop() {
    // The window manager is stopped before the server it is connected to.
    m_windowManager.reset();
    m_server.reset();
}

XDesktop::Window XDesktop::openWindow(const std::string& title, const std::string& instance,
                                      const std::string& className, int width, int height, int x, int y,
                                      const std::string& left, const std::string& right) {
    Window window;
    // The returned Window owns this ChildProcess, whose destructor kills the test-window program.
    window.process = std::make_unique<ChildProcess>(
        std::vector<std::string>{SOLVA_TEST_WINDOW, title, instance, className, std::to_string(width),
                                 std::to_string(height), std::to_string(x), std::to_string(y), left, right},
        m_display);
    const auto line = window.process->readLine(std::chrono::seconds(10));
    if (!line || !line->starts_with("ready ")) throw std::runtime_error("test window did not start");
    // The text after "ready " is the decimal window id printed by the test window.
    window.id = static_cast<std::uint32_t>(std::stoul(line->substr(6)));
    return window;
}

}  // namespace solva::capture::testing
