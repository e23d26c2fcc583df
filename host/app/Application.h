#pragma once
// Wiring of the host: preference, Chromium's command line, single instance, command table, web view,
// tray, and the orderly end of the program.
#include "CommandTable.h"
#include "CredentialStore.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace solva {

class ChromiumWebView;
class SingleInstance;
class Tray;

class Application : public QObject {
    Q_OBJECT
public:
    Application();
    ~Application() override;

    // Starts everything. Returns an exit code when the program should end at once (another host runs,
    // or a fatal start-up failure), or -1 when the event loop should run.
    int start();

private:
    void finish(int code, bool restart = false);
    void done();
    void watchTerminationSignals();

    CommandTable m_commands;
    std::unique_ptr<CredentialStore> m_vault;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<ChromiumWebView> m_webView;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    int m_exitCode = 0;
    bool m_restart = false;
    bool m_finishing = false;
    bool m_failed = false;
};

} // namespace solva
