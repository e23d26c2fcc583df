#pragma once
// One host per Chromium profile: Chromium refuses a second browser on the same profile (it would hand its
// window to the first one), so a second host asks the first to show its window and ends.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace solva {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& profileDir, QObject* parent = nullptr);

    // True when this process is the profile's only host. Otherwise the running host was asked to show
    // its window and this one should end.
    bool claim();
    // Lets a new process take over (before a restart).
    void release();

signals:
    void showRequested();

private:
    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace solva
