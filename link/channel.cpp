/*
 * Joins a socket to the message format: arriving bytes go into reader_, and each complete message
 * leaves as received, while send encodes in the other direction. Closing runs through the socket's
 * disconnected signal, which sets closed_ before emitting closed, so a handler that calls send or
 * flush then does nothing.
 */
#include "link/channel.h"

#include "link/localsocket.h"

#include <QPointer>

namespace pelkora::link {

Channel::Channel(LocalSocket *socket, QObject *parent) : QObject(parent), socket_(socket)
{
    socket_->setParent(this);
    connect(socket_, &LocalSocket::readyRead, this, &Channel::readAll);
    connect(socket_, &LocalSocket::disconnected, this, [this] {
        if (!closed_) {
            closed_ = true;
            emit closed();
        }
    });
}

Channel::~Channel() = default;

void Channel::send(const Message &m)
{
    if (!closed_)
        socket_->write(Encode(m));
}

void Channel::flush(int ms)
{
    if (!closed_ && socket_->bytesToWrite() > 0)
        socket_->waitForBytesWritten(ms);
}

void Channel::close()
{
    socket_->abort();
}

void Channel::readAll()
{
    reader_.feed(socket_->readAll());
    // A handler may close the channel or delete its owner.
    QPointer<Channel> self(this);
    // self is tested first, because closed_ is gone once a handler has deleted the channel.
    while (self && !closed_) {
        const auto m = reader_.next();
        if (!m)
            break;
        emit received(*m);
    }
    if (self && reader_.broken()) {
        qWarning("pelkora: the other process broke the message format; cut off");
        socket_->abort();
    }
}

} // namespace pelkora::link
