/*
 * Starts and stops the desktop host. start() reads the acceleration preference, prepares the
 * browser profile, claims the single instance, builds Chromium's command line and the command
 * table, then hands a WebViewSetup to the web view and returns -1 so the event loop runs. Every
 * ending goes through finish() and then done(): a tray quit, a termination signal, a command
 * asking to exit or restart, or a window that closed or failed to start. m_finishing, m_failed,
 * m_restart and m_exitCode carry the state between those two steps.
 */
#include "Application.h"

#include "BridgeMessage.h"
#include "ChromiumCommandLine.h"
#include "ChromiumWebView.h"
#include "DesktopServices.h"
#include "EmbeddedResources.h"
#include "HostCommands.h"
#include "HostSettings.h"
#include "Policy.h"
#include "SingleInstance.h"
#include "Tray.h"

#ifdef SOLVA_HAVE_CAPTURE
#include "CaptureCommands.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace solva {
namespace {

// Write end of the signal socket pair, used only by forwardSignal; it stays -1 when the pair could
// not be made, and then no handler is installed.
int g_signalFd = -1;

// Runs inside a signal handler, so it only writes the signal number as one byte; the notifier in
// watchTerminationSignals reads it back on the event loop.
void forwardSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(g_signalFd, &byte, 1);
}

// Reads a script bundled in the Qt resources under :/host/ as UTF-8.
QString pageScript(const char* name)
{
    QFile file(QStringLiteral(":/host/%1").arg(QLatin1String(name)));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Development and tests only: service addresses from the environment, handed to the interface's settings.
std::string devSettingsScript()
{
    // Only variables that are set and non-empty become keys, so with just SOLVA_API_BASE_URL set
    // the object is {"apiBaseUrl": "..."}.
    Json settings = Json::object();
    const std::pair<const char*, const char*> variables[] = {
        {"SOLVA_API_BASE_URL", "apiBaseUrl"}, {"SOLVA_SUPABASE_URL", "supabaseUrl"}, {"SOLVA_SUPABASE_ANON_KEY", "supabaseAnonKey"}};
    for (const auto& [variable, key] : variables) {
        if (!qEnvironmentVariableIsEmpty(variable))
            settings[key] = qEnvironmentVariable(variable).toStdString();
    }
    // With no variables set no script is produced at all, and the page gets no dev-settings
    // object.
    if (settings.empty())
        return {};
    // Assigned only in the top window, so frames get no copy, and frozen so page code cannot
    // change it.
    return "if (window === window.top) window.__SOLVA_DEV_SETTINGS__ = Object.freeze(" + settings.dump() + ");\n";
}

std::string startupScript()
{
    // The dev settings go first, ahead of the bundled scripts, which follow in the listed order,
    // each ended by a newline.
    std::string script = devSettingsScript();
    for (const char* name : {"bridge.js", "app-window.js", "notification.js", "link.js"})
        script += pageScript(name).toStdString() + "\n";
    return script;
}

bool gpuDevicePresent()
{
    // The candidates are two fixed device nodes plus every system entry under /dev/dri; a
    // candidate counts only if isGpuDeviceFile accepts its path and it exists.
    QStringList candidates{QStringLiteral("/dev/nvidiactl"), QStringLiteral("/dev/dxg")};
    for (const auto& name : QDir(QStringLiteral("/dev/dri")).entryList(QDir::System | QDir::NoDotAndDotDot))
        candidates << QStringLiteral("/dev/dri/") + name;
    for (const auto& path : candidates) {
        if (isGpuDeviceFile(path.toStdString()) && QFile::exists(path))
            return true;
    }
    return false;
}

void printError(const QString& text)
{
    std::fprintf(stderr, "solva: %s\n", text.toLocal8Bit().constData());
}

} // namespace

Application::Application() = default;

Application::~Application() = default;

int Application::start()
{
    // The preference is read before Chromium exists: it decides Chromium's GPU switches.
    const bool accelerationDisabled = readHardwareAccelerationDisabled();

    // The same folder serves as the Chromium profile and as the key for SingleInstance, so one
    // profile never has two hosts.
    const QString profileDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/com.kerno.desktop/chromium");
    if (!QDir().mkpath(profileDir)) {
        printError(QStringLiteral("cannot create the browser profile folder %1").arg(profileDir));
        return 1;
    }
    // A new profile starts without Chromium's translate offer: the interface is in Portuguese on purpose.
    // (Chromium 156 has no switch for it; its "translate.enabled" preference is the supported way.)
    if (const QString preferences = profileDir + QStringLiteral("/Default/Preferences"); !QFile::exists(preferences)) {
        QDir().mkpath(profileDir + QStringLiteral("/Default"));
        QFile file(preferences);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"translate":{"enabled":false}})");
    }
    // Claimed only after the profile folder exists; when another host holds the claim this process
    // ends with code 0.
    m_instance = std::make_unique<SingleInstance>(profileDir);
    if (!m_instance->claim()) {
        std::fprintf(stderr, "solva: already running; showing its window\n");
        return 0;
    }

    ChromiumOptions options;
    options.profileDir = profileDir.toStdString();
    options.hardwareAccelerationDisabled = accelerationDisabled;
    options.gpuDevicePresent = gpuDevicePresent();
    options.runningAsRoot = ::geteuid() == 0;
    // A set but unusable value such as "abc", "0" or "70000" is reported and the DevTools port
    // stays off.
    if (!qEnvironmentVariableIsEmpty("SOLVA_DEVTOOLS_PORT")) {
        bool valid = false;
        const int port = qEnvironmentVariableIntValue("SOLVA_DEVTOOLS_PORT", &valid);
        if (valid && port > 0 && port < 65536)
            options.devToolsPort = port;
        else
            printError(QStringLiteral("ignoring SOLVA_DEVTOOLS_PORT: not a port number"));
    }
    QStringList arguments;
    for (const auto& argument : chromiumArguments(options))
        arguments << QString::fromStdString(argument);
    // With SOLVA_CHROMIUM unset, "chromium" is looked up on PATH when the process is spawned.
    const QString chromium = qEnvironmentVariableIsEmpty("SOLVA_CHROMIUM") ? QStringLiteral("chromium") : qEnvironmentVariable("SOLVA_CHROMIUM");

    // Commands are registered before the web view starts, so the first bridge request already
    // finds them.
    m_vault = createCredentialStore();
    registerHostCommands(m_commands, *m_vault);
#ifdef SOLVA_HAVE_CAPTURE
    registerCaptureCommands(m_commands);
#endif
    // Both callbacks are deferred by a zero timer, so finish() runs only after the command that
    // asked for it has returned.
    registerDesktopServices(m_commands, ProcessControl{
        [this](int code) { QTimer::singleShot(0, this, [this, code] { finish(code); }); },
        [this] { QTimer::singleShot(0, this, [this] { finish(0, true); }); },
    });

    WebViewSetup setup;
    // With SOLVA_DEV_SERVER set the page comes from the dev server origin and requests are passed
    // through; otherwise the app origin is answered from the embedded resources.
    const bool devServer = !qEnvironmentVariableIsEmpty("SOLVA_DEV_SERVER");
    setup.appOrigin = QString::fromUtf8(devServer ? kDevServerOrigin.data() : kAppOrigin.data());
    setup.appUrl = setup.appOrigin + QStringLiteral("/");
    setup.serveAppOrigin = !devServer;
    setup.serve = serveEmbedded;
    setup.startupScript = startupScript();
    setup.grantOrigins = grantOrigins();
    setup.permissions = grantedPermissions();
    // A request without an id expects no answer; a malformed one is answered with its parse error;
    // every other one is dispatched and answered under its own id when its result arrives.
    setup.onBridgeMessage = [this](const std::string& payload, std::function<void(const Json&)> answer) {
        auto request = parseBridgeRequest(payload);
        if (request.id.is_null())
            return; // nothing to answer to
        if (!request.error.empty())
            return answer(bridgeReply(request.id, CommandResult::failure(request.error)));
        m_commands.dispatch(request.method, request.params, [id = request.id, answer](CommandResult result) { answer(bridgeReply(id, result)); });
    };
    setup.onExternalUrl = [](const QString& url) { openExternally(url); };

    m_webView = std::make_unique<ChromiumWebView>(chromium, arguments);
    // Setting m_finishing here makes any later finish() a no-op, and m_failed shortens the wait in
    // done() to 500 ms.
    connect(m_webView.get(), &WebView::failed, this, [this](const QString& reason) {
        printError(QStringLiteral("the window could not start: %1").arg(reason));
        // Nothing worth an orderly close is running: end at once, ending what is left of Chromium.
        m_failed = m_finishing = true;
        m_exitCode = 1;
        done();
    });
    connect(m_webView.get(), &WebView::closed, this, &Application::done);
    connect(m_instance.get(), &SingleInstance::showRequested, m_webView.get(), &WebView::showWindow);

    m_tray = std::make_unique<Tray>();
    connect(m_tray.get(), &Tray::showRequested, m_webView.get(), &WebView::showWindow);
    connect(m_tray.get(), &Tray::quitRequested, this, [this] { finish(0); });
    // A missing notification area is not fatal; the window can still be raised by starting the
    // program again.
    if (!m_tray->show())
        std::fprintf(stderr, "solva: this desktop has no notification area; running without a tray icon\n");

    // Installed before Chromium is spawned, so a signal during start-up already goes through
    // finish().
    watchTerminationSignals();
    m_webView->start(std::move(setup));
    // -1 tells the caller to run the event loop; the outcome of start() arrives later through
    // ready, failed or closed.
    return -1;
}

void Application::watchTerminationSignals()
{
    int fds[2];
    // SOCK_CLOEXEC keeps both ends out of Chromium, which is spawned later; if the pair cannot be
    // made, the signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    g_signalFd = fds[0];
    m_signalNotifier = std::make_unique<QSocketNotifier>(fds[1], QSocketNotifier::Read);
    connect(m_signalNotifier.get(), &QSocketNotifier::activated, this, [this, fd = fds[1]] {
        char signal = 0;
        if (::read(fd, &signal, 1) == 1)
            finish(128 + signal);
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void Application::finish(int code, bool restart)
{
    // Only the first request counts: its code and restart flag win and later calls are ignored.
    if (m_finishing)
        return;
    m_finishing = true;
    m_exitCode = code;
    m_restart = restart;
    m_webView->close();
    // Chromium normally ends within a moment of Browser.close; done() then runs from closed().
    QTimer::singleShot(5000, this, &Application::done);
}

void Application::done()
{
    // Function-level static, so done() does its work once per process even when both the closed
    // signal and the five-second timer reach it.
    static bool once = false;
    if (std::exchange(once, true))
        return;
    // Waits for Chromium to end and kills it at the deadline: 500 ms after a start-up failure,
    // 3000 ms otherwise.
    m_webView->waitForExit(m_failed ? 500 : 3000);
    if (m_restart) {
        // The claim is released before the new copy starts, so the new copy can claim it instead
        // of just asking this one to show its window.
        m_instance->release();
        // Restarts the same executable with the same arguments, without the program name.
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1)))
            printError(QStringLiteral("could not start again"));
    }
    // Queued: when Chromium fails while start() is still running, the event loop has not begun yet, and an
    // exit asked for before it begins would be dropped, leaving the host running with nothing to show.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [code = m_exitCode] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

} // namespace solva
