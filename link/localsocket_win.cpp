// Named pipes through Qt Network's local sockets: Windows has no Unix socket
// notifier for them, and the tray program's memory there is not the point.
#include "link/localsocket.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace pelkora::link {

struct LocalSocket::Impl {
    QLocalSocket *socket = nullptr;
    bool told = false;

    void attach(LocalSocket *q, QLocalSocket *pipe)
    {
        delete socket;
        socket = pipe;
        pipe->setParent(q);
        QObject::connect(pipe, &QLocalSocket::readyRead, q, &LocalSocket::readyRead);
        // A failed connect is an error with no disconnection: told once
        // either way, and from the event loop, as on Unix (a failed connect
        // is told inside the call here).
        auto gone = [this, q] {
            if (!told && socket->state() == QLocalSocket::UnconnectedState) {
                told = true;
                emit q->disconnected();
            }
        };
        QObject::connect(pipe, &QLocalSocket::disconnected, q, gone, Qt::QueuedConnection);
        QObject::connect(pipe, &QLocalSocket::errorOccurred, q, gone, Qt::QueuedConnection);
    }
};

LocalSocket::LocalSocket(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->attach(this, new QLocalSocket);
}

LocalSocket::~LocalSocket() = default;

void LocalSocket::connectToServer(const LocalAddress &address)
{
    d->socket->connectToServer(address.name);
}

bool LocalSocket::waitForConnected(int ms)
{
    return d->socket->waitForConnected(ms);
}

bool LocalSocket::isConnected() const
{
    return d->socket->state() == QLocalSocket::ConnectedState;
}

void LocalSocket::write(const QByteArray &data)
{
    d->socket->write(data);
    d->socket->flush(); // as on Unix: out at once when the pipe takes it
}

qint64 LocalSocket::bytesToWrite() const
{
    return d->socket->bytesToWrite();
}

qint64 LocalSocket::bytesAvailable() const
{
    return d->socket->bytesAvailable();
}

bool LocalSocket::canReadLine() const
{
    return d->socket->canReadLine();
}

QByteArray LocalSocket::readLine(qint64 maxSize)
{
    return d->socket->readLine(maxSize + 1); // Qt's counts a terminating zero
}

QByteArray LocalSocket::readAll()
{
    return d->socket->readAll();
}

bool LocalSocket::waitForBytesWritten(int ms)
{
    // Qt's answers false when write() has already put everything out.
    if (d->socket->bytesToWrite() == 0)
        return isConnected();
    return d->socket->waitForBytesWritten(ms);
}

bool LocalSocket::waitForReadyRead(int ms)
{
    return d->socket->waitForReadyRead(ms);
}

void LocalSocket::disconnectFromServer()
{
    d->socket->disconnectFromServer();
}

void LocalSocket::abort()
{
    d->socket->abort();
}

qintptr LocalSocket::descriptor() const
{
    return d->socket->socketDescriptor();
}

struct LocalServer::Impl {
    QLocalServer server;
};

LocalServer::LocalServer(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&d->server, &QLocalServer::newConnection, this, &LocalServer::newConnection);
}

LocalServer::~LocalServer() = default;

bool LocalServer::listen(const LocalAddress &address)
{
    return d->server.listen(address.name);
}

bool LocalServer::isListening() const
{
    return d->server.isListening();
}

void LocalServer::close()
{
    d->server.close();
}

bool LocalServer::addressInUse() const
{
    return d->server.serverError() == QAbstractSocket::AddressInUseError;
}

QString LocalServer::errorString() const
{
    return d->server.errorString();
}

LocalSocket *LocalServer::nextPendingConnection()
{
    QLocalSocket *peer = d->server.nextPendingConnection();
    if (!peer)
        return nullptr;
    auto *socket = new LocalSocket;
    // The accepted pipe takes the place of the socket's own, unconnected one.
    socket->d->attach(socket, peer);
    return socket;
}

bool LocalServer::removeServer(const QString &path)
{
    return QLocalServer::removeServer(path);
}

} // namespace pelkora::link
