/*
 * Runs Chromium as a child process and speaks to it over two pipes: the host writes to the child's
 * descriptor 3 and reads from its descriptor 4. start() spawns the child and puts both host ends
 * in non-blocking mode, each watched by a socket notifier. send() frames each message and queues
 * it; writePending() drains the queue and turns on the write notifier only while the pipe is full.
 * readAvailable() feeds the bytes to the framer and emits each complete message. closePipes()
 * tears both ends down and emits disconnected at most once, and only when given a reason.
 * waitForExit() reaps the child, killing it at its deadline.
 */
#include "ChromiumProcess.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace solva {
namespace {

// Both ends of one pipe, closed on scope exit unless released.
struct Pipe {
    // fds[0] is the read end and fds[1] the write end; -1 marks an end that is closed or handed
    // over.
    int fds[2] = {-1, -1};
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    bool open() { return ::pipe2(fds, O_CLOEXEC) == 0; }
    // Hands one end to the caller, so the destructor no longer closes it.
    int release(int end) { return std::exchange(fds[end], -1); }
};

// posix_spawn file actions, destroyed on scope exit.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

} // namespace

ChromiumProcess::ChromiumProcess(QObject* parent) : QObject(parent) {}

ChromiumProcess::~ChromiumProcess()
{
    closePipes(QString());
    if (m_pid > 0)
        waitForExit(3000);
}

bool ChromiumProcess::start(const QString& program, const QStringList& arguments, QString& error)
{
    // If start() fails at any point, the destructors close every end that was opened.
    Pipe toChild, fromChild;
    if (!toChild.open() || !fromChild.open()) {
        error = QStringLiteral("cannot create the DevTools pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The child reads commands on descriptor 3 and writes its messages on descriptor 4. dup2 clears
    // close-on-exec on the copies; the originals close at exec.
    SpawnActions spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, toChild.fds[0], 3);
    posix_spawn_file_actions_adddup2(&spawn.actions, fromChild.fds[1], 4);
    // Chromium's own diagnostics are noise to the user; SOLVA_CHROMIUM_LOG keeps them for debugging.
    if (qEnvironmentVariableIsEmpty("SOLVA_CHROMIUM_LOG")) {
        posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    }

    // storage owns the strings, so the pointers in argv stay valid until the spawn returns; argv
    // ends with the null pointer exec requires.
    std::vector<std::string> storage;
    storage.push_back(program.toStdString());
    for (const auto& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    // posix_spawnp searches PATH for the program and returns an error number instead of setting
    // errno, hence strerror(status).
    const int status = ::posix_spawnp(&m_pid, argv[0], &spawn.actions, nullptr, argv.data(), environ);
    if (status != 0) {
        m_pid = -1;
        error = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(status)));
        return false;
    }
    // Only the host's ends are kept; the child's ends close when the Pipe objects go out of scope,
    // so the host sees end-of-file once Chromium closes descriptor 4 or exits.
    m_writeFd = toChild.release(1);
    m_readFd = fromChild.release(0);
    ::fcntl(m_writeFd, F_SETFL, ::fcntl(m_writeFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_readFd, F_SETFL, ::fcntl(m_readFd, F_GETFL) | O_NONBLOCK);

    m_readNotifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &ChromiumProcess::readAvailable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_writeFd, QSocketNotifier::Write);
    // Off while the queue is empty; a writable pipe would otherwise wake the loop all the time.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &ChromiumProcess::writePending);
    return true;
}

void ChromiumProcess::send(std::string message)
{
    // Messages sent after the pipes closed are dropped.
    if (m_writeFd < 0)
        return;
    m_outgoing += DevToolsFramer::frame(message);
    writePending();
}

void ChromiumProcess::writePending()
{
    while (!m_outgoing.empty() && m_writeFd >= 0) {
        const ssize_t written = ::write(m_writeFd, m_outgoing.data(), m_outgoing.size());
        if (written > 0) {
            // A partial write keeps the rest queued; for example, 10 bytes written from 25 leave
            // 15.
            m_outgoing.erase(0, std::size_t(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // The pipe is full: the write notifier calls writePending again once it can take more.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        // Any other failure, including a write of zero bytes, ends the connection.
        closePipes(QStringLiteral("the DevTools pipe broke while writing: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // Null once the pipes are closed; otherwise switched off now that the queue is empty.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void ChromiumProcess::readAvailable()
{
    // Reads up to 64 KiB at a time until the pipe is empty, since the notifier fires once for all
    // that is pending.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(m_readFd, buffer, sizeof buffer);
        if (count > 0) {
            // One read may complete several messages or none; a partial message stays in the
            // framer for the next read.
            for (auto& message : m_framer.append(std::string_view(buffer, std::size_t(count))))
                emit messageReceived(message);
            if (m_framer.failed()) {
                closePipes(QStringLiteral("Chromium sent an oversized DevTools message"));
                return;
            }
            // A slot connected to messageReceived may have closed the pipes, and reading then
            // stops.
            if (m_readFd < 0)
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A read of zero bytes means Chromium closed its end or exited.
        closePipes(count == 0 ? QStringLiteral("Chromium closed the DevTools pipe")
                              : QStringLiteral("the DevTools pipe broke: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
}

void ChromiumProcess::closePipes(const QString& reason)
{
    // The notifiers go before the descriptors they watch are closed.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_readFd >= 0)
        ::close(std::exchange(m_readFd, -1));
    if (m_writeFd >= 0)
        ::close(std::exchange(m_writeFd, -1));
    m_outgoing.clear();
    // An empty reason, as the destructor passes, closes without emitting disconnected.
    if (!m_disconnected && !reason.isEmpty()) {
        m_disconnected = true;
        emit disconnected(reason);
    }
}

int ChromiumProcess::waitForExit(int timeoutMs)
{
    // No child, or one already reaped: nothing to wait for.
    if (m_pid <= 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    for (;;) {
        // Polled with WNOHANG every 20 ms so the deadline can be checked; any error other than
        // EINTR, such as no child to wait for, ends the wait.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR))
            break;
        if (timer.elapsed() >= timeoutMs) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        QThread::msleep(20);
    }
    // running() is false from here on, and a second call returns -1.
    m_pid = -1;
    return status;
}

} // namespace solva
