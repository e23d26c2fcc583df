/*
 * Registers the page's notification, link-opening and process commands on the command table. A
 * notification goes out as an asynchronous Notify call on the session bus, and the command's reply
 * is held by a watcher until the bus answers; the other commands answer at once. openExternally
 * checks each address with isExternallyOpenable before handing it to the system's handler, and
 * opener.open_url goes through it. The process commands only forward to the exit and restart
 * functions given at registration.
 */
#include "DesktopServices.h"

#include "Policy.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

namespace solva {
namespace {

// The notification service wants an icon file; the embedded one is copied out once per run.
QString iconFile()
{
    // The lambda runs once, on the first call, and its result is kept for the rest of the run: the
    // copied file's path, or an empty string if the copy failed.
    static const QString path = [] {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(dir);
        const QString file = dir + QStringLiteral("/solva.png");
        // QFile::copy does not overwrite an existing file, so a copy left from an earlier run is
        // removed first.
        QFile::remove(file);
        return QFile::copy(QStringLiteral(":/host/solva.png"), file) ? file : QString();
    }();
    return path;
}

// Returns the option's value only when the key is present and holds a string; a missing key or any
// other JSON type gives an empty string.
QString text(const Json& options, const char* key)
{
    const auto found = options.find(key);
    return found != options.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

void notify(const Json& options, CommandTable::Reply reply)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("solva"));
    // The Notify arguments in order: application name, replaces-id 0 (a new notification), icon
    // path, summary, body, no actions, hints, and timeout -1 (the server's default).
    call << QStringLiteral("Solva") << uint(0) << iconFile() << text(options, "title") << text(options, "body") << QStringList() << hints << int(-1);
    // The watcher has no parent; it deletes itself after the reply has been handled.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    // The watcher is also the connection's context object, so the connection ends when the watcher
    // is deleted.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [reply](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> answer = *done;
        if (answer.isError())
            reply(CommandResult::failure(answer.error().message().toStdString()));
        else
            reply(CommandResult::success());
        done->deleteLater();
    });
}

} // namespace

std::string openExternally(const QString& url)
{
    if (!isExternallyOpenable(url.toStdString()))
        return "only web, mail and phone addresses can be opened";
    if (!QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)))
        return "no program could open the address";
    return {};
}

void registerDesktopServices(CommandTable& table, ProcessControl process)
{
    table.add("notification.notify", {{"options", ArgType::Object}}, [](const Json& args, CommandTable::Reply reply) {
        // Only the title is checked here; a missing or non-string body becomes an empty body
        // through text().
        if (!args["options"].contains("title") || !args["options"]["title"].is_string())
            return reply(CommandResult::failure("a notification needs a title"));
        notify(args["options"], std::move(reply));
    });
    // Desktop notifications need no permission on this platform.
    table.addSync("notification.request_permission", {}, [](const Json&) { return CommandResult::success("granted"); });
    table.addSync("notification.is_permission_granted", {}, [](const Json&) { return CommandResult::success(true); });

    table.addSync("opener.open_url", {{"url", ArgType::String}, {"with", ArgType::String, true}}, [](const Json& args) {
        // Running a program the page names would let the page start anything; only the system's handler is used.
        if (args.contains("with"))
            return CommandResult::failure("opening with a chosen program is not supported");
        const auto error = openExternally(QString::fromStdString(args["url"].get<std::string>()));
        return error.empty() ? CommandResult::success() : CommandResult::failure(error);
    });

    // The exit and restart functions are copied into the lambdas at registration, and success is
    // returned only after the call has returned.
    table.addSync("process.exit", {{"code", ArgType::Integer}}, [exit = process.exit](const Json& args) {
        exit(args["code"].get<int>());
        return CommandResult::success();
    });
    table.addSync("process.restart", {}, [restart = process.restart](const Json&) {
        restart();
        return CommandResult::success();
    });
}

} // namespace solva
