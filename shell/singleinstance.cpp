#include "singleinstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pelkora {
namespace {

// One line each way: the request, then the running copy's answer.
constexpr char OpenRequest[] = "pelkora/1 open\n";
constexpr char Done[] = "ok\n";
constexpr int WaitMs = 1000;

// An abstract socket has no file whose permissions keep other users out, so
// the peer's user is checked; a named pipe is the session's already.
bool fromThisUser(QLocalSocket *peer)
{
#ifdef Q_OS_LINUX
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
#else
    Q_UNUSED(peer);
    return true;
#endif
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
    server_.setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::AbstractNamespaceOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!fromThisUser(peer)) {
                peer->abort();
                continue;
            }
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine())
                    return;
                const QByteArray line = peer->readLine(64);
                if (line == OpenRequest) {
                    peer->write(Done);
                    emit openRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::SessionName()
{
    const QByteArray user = qgetenv("USER").isEmpty() ? qgetenv("USERNAME") : qgetenv("USER");
    const QByteArray display = qgetenv("WAYLAND_DISPLAY") + '|' + qgetenv("DISPLAY");
    // Hashed: names from the environment never reach the socket's name as they are.
    const QByteArray key = QCryptographicHash::hash(user + '|' + display, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("pelkora-") + QString::fromLatin1(key);
}

bool SingleInstance::handOver()
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(SessionName());
    if (!socket.waitForConnected(WaitMs))
        return false;
    socket.write(OpenRequest);
    if (!socket.waitForBytesWritten(WaitMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(WaitMs))
            return false;
    return socket.readLine(64) == Done;
}

bool SingleInstance::listen()
{
    return server_.listen(SessionName());
}

} // namespace pelkora
