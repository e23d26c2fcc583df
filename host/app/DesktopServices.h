#pragma once
// The host services the page's scripts use besides the desktop commands: desktop notifications
// (org.freedesktop.Notifications over the session bus), the link opener (the system's handler for
// http, https, mailto and tel addresses) and process control (exit with a code, restart).
#include "CommandTable.h"

#include <QString>

#include <functional>

namespace solva {

struct ProcessControl {
    std::function<void(int code)> exit;
    std::function<void()> restart;
};

// Opens an address with the system's handler. Returns "" or the reason it was not opened.
std::string openExternally(const QString& url);

void registerDesktopServices(CommandTable& table, ProcessControl process);

} // namespace solva
