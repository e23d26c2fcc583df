// Solva's desktop host: opens the interface in an app window of the system's Chromium, with a tray icon,
// and answers the interface's desktop commands. There are no command-line options.
#include "Application.h"

#include <QApplication>

int main(int argc, char** argv)
{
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
