#pragma once
// Chromium as a child process, driven over --remote-debugging-pipe: the host writes protocol messages to
// the child's descriptor 3 and reads its messages from descriptor 4, each ended by a NUL byte.
// Lives on the main thread; reading and writing never block it.
#include "DevToolsFraming.h"

#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include <memory>
#include <string>
#include <sys/types.h>

namespace solva {

class ChromiumProcess : public QObject {
    Q_OBJECT
public:
    explicit ChromiumProcess(QObject* parent = nullptr);
    ~ChromiumProcess() override;

    // Starts `program` with `arguments`. On failure returns false and sets `error`.
    bool start(const QString& program, const QStringList& arguments, QString& error);

    // Queues one message; it is written as soon as the pipe takes it.
    void send(std::string message);

    // Waits up to `timeoutMs` for the child to end, then kills it. Returns its exit status.
    int waitForExit(int timeoutMs);

    bool running() const { return m_pid > 0; }

signals:
    void messageReceived(const std::string& message);
    // The pipe closed or broke: Chromium has ended or is ending.
    void disconnected(const QString& reason);

private:
    void readAvailable();
    void writePending();
    void closePipes(const QString& reason);

    pid_t m_pid = -1;
    int m_writeFd = -1;
    int m_readFd = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    DevToolsFramer m_framer;
    std::string m_outgoing;
    bool m_disconnected = false;
};

} // namespace solva
