// Solva's desktop host: opens the interface in an app window of the system's Chromium, with a tray icon,
// and answers the interface's desktop commands. There are no command-line options.
#include "Application.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // Chromium may end while a message to it is on its way; the write then fails with EPIPE, which the
    // pipe handles as a closed connection, instead of the signal ending the host.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("com.kerno.desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Solva"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setDesktopFileName(QStringLiteral("solva"));
    // The host has no windows of its own; only Chromium's window closing ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    solva::Application host;
    if (const int code = host.start(); code >= 0)
        return code;
    return app.exec();
}
