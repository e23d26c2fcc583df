/*
 * Guards the profile with a lock file and a local socket beside it. claim takes the lock without
 * waiting. The process that holds it listens on the socket, and a process that fails to take it
 * sends "show" there. release undoes claim in reverse order: first the server, then the socket
 * file, then the lock.
 */
#include "SingleInstance.h"

#include <QLocalSocket>

namespace solva {

SingleInstance::SingleInstance(const QString& profileDir, QObject* parent)
    : QObject(parent)
    , m_socketPath(profileDir + QStringLiteral("/solva-host.socket"))
    , m_lock(profileDir + QStringLiteral("/solva-host.lock"))
{
    m_lock.setStaleLockTime(0); // the lock is stale only when its process is gone
}

bool SingleInstance::claim()
{
    // A timeout of 0 means one attempt. Sending "show" is best effort: if the two-second waits
    // fail, the message is dropped, and claim still returns false.
    if (!m_lock.tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(2000)) {
            socket.write("show\n");
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
        return false;
    }
    // Removes a socket file left by a process that ended without cleaning up, which would
    // otherwise make listen fail.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    // Only the same user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Any data that starts with "show" counts as a request. A single read decides, and
                // the connection is closed either way.
                if (socket->readAll().startsWith("show"))
                    emit showRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_server->listen(m_socketPath);
    return true;
}

void SingleInstance::release()
{
    m_server.reset();
    QLocalServer::removeServer(m_socketPath);
    m_lock.unlock();
}

} // namespace solva
