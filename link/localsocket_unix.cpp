/*
 * Implements the local socket and its listener on non-blocking Unix stream sockets, driven by Qt
 * socket notifiers. Both a successful connect and an accepted peer enter through adopt, which sets
 * up the notifiers. Incoming bytes collect in one buffer until the caller reads them; outgoing
 * bytes are sent at once as far as the kernel takes them, and the rest waits for the write
 * notifier. Every close goes through shut, which releases the descriptor and reports a lost
 * connection once. Signals are emitted from inside these calls, so a handler can change or delete
 * the socket while one is running.
 */
#include "link/localsocket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelkora::link {
namespace {

// sockaddr_un for an address, and its length; false when the name is too long.
bool MakeAddress(const LocalAddress &address, sockaddr_un *out, socklen_t *length)
{
    std::memset(out, 0, sizeof *out);
    out->sun_family = AF_UNIX;
    const QByteArray name = address.abstract ? address.name.toUtf8() : QFile::encodeName(address.name);
    const std::size_t offset = address.abstract ? 1 : 0; // an abstract name starts with a zero byte
    // The comparison keeps one byte free, which the memset above has left zero, so a path is
    // terminated.
    if (name.isEmpty() || offset + std::size_t(name.size()) >= sizeof out->sun_path)
        return false;
    // The length of a path includes its closing zero. An abstract name has to end at its last
    // byte, since every byte counted belongs to the name. "ab" adds 3 in both cases: 2 + 1 for the
    // path, 1 + 2 for the abstract name.
    std::memcpy(out->sun_path + offset, name.constData(), std::size_t(name.size()));
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(name.size()) + (offset ? 0 : 1));
    return true;
}

int NewSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Waits for an event on the descriptor; false on timeout. Signals that
// interrupt the wait do not shorten it.
bool WaitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p { fd, events, 0 };
        // Taken anew in each round, so a wait resumed after a signal gets only the time that is
        // left. A negative value means no deadline, which poll expects as -1.
        const qint64 left = deadline.remainingTime();
        const int r = ::poll(&p, 1, left < 0 ? -1 : int(qMin<qint64>(left, 1 << 30)));
        // A hangup or an error on the descriptor also ends the wait with true; the recv or send
        // that follows finds out which it was.
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

constexpr qint64 ReadChunk = 64 * 1024;

} // namespace

// The state behind one socket. connected is true exactly while the notifiers exist, so code that
// uses writer checks connected first.
struct LocalSocket::Impl {
    LocalSocket *q;
    int fd = -1;
    bool connected = false;
    bool closing = false; // disconnectFromServer: close once written
    QByteArray in;
    QByteArray out;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;

    void adopt(int descriptor)
    {
        fd = descriptor;
        connected = true;
        reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(reader.get(), &QSocketNotifier::activated, q, [this] { readable(); });
        writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        // A stream socket is writable nearly all the time, so an enabled write notifier with
        // nothing queued would fire without pause.
        writer->setEnabled(false);
        QObject::connect(writer.get(), &QSocketNotifier::activated, q, [this] { flushSome(); });
        flushSome();
    }

    // Reads what is there; false once the other end has gone (then closed).
    bool fill()
    {
        for (;;) {
            const qsizetype at = in.size();
            // The buffer grows by a full chunk and is then cut back to what arrived: with 10 bytes
            // held and 5 received it goes to 10 + 65536 and back to 15.
            in.resize(at + ReadChunk);
            const ssize_t n = ::recv(fd, in.data() + at, ReadChunk, 0);
            in.resize(at + (n > 0 ? n : 0));
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            // An empty but open socket gives EAGAIN. A result of 0 means the other end has closed,
            // and it yields false like a real error.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void readable()
    {
        const qsizetype before = in.size();
        const bool open = fill();
        QPointer<LocalSocket> self(q);
        // Data that came together with the end of the connection is announced before the close.
        // The handler may delete or abort the socket, hence the checks of self and connected
        // afterwards.
        if (in.size() > before)
            emit q->readyRead();
        if (self && !open && connected)
            shut(true);
    }

    // Writes what the socket takes now; false when the socket broke.
    bool writeSome()
    {
        while (!out.isEmpty()) {
            // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which
            // ends the process by default; this way it is an ordinary error.
            const ssize_t n = ::send(fd, out.constData(), std::size_t(out.size()), MSG_NOSIGNAL);
            if (n > 0) {
                out.remove(0, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    void flushSome()
    {
        if (!connected)
            return;
        if (!writeSome()) {
            shut(true);
            return;
        }
        // The notifier runs only while something is left over. When the queue is empty and a close
        // was requested, this is the point where it happens.
        writer->setEnabled(!out.isEmpty());
        if (out.isEmpty() && closing)
            shut(true);
    }

    // The notifiers may be in their own signal: they go from the event loop.
    static void drop(std::unique_ptr<QSocketNotifier> &notifier)
    {
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
    }

    void shut(bool tell)
    {
        // The notifiers are switched off before the descriptor is closed, because the system may
        // hand the same number to the next file opened.
        drop(reader);
        drop(writer);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        out.clear();
        closing = false;
        // The old value decides whether to tell, so a second call stays silent. The input buffer
        // is kept, so received bytes can still be read after the close. The signal comes last,
        // when the state is already reset and a handler may delete the socket.
        const bool was = std::exchange(connected, false);
        if (tell && was)
            emit q->disconnected();
    }
};

LocalSocket::LocalSocket(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
}

LocalSocket::~LocalSocket()
{
    // No signal goes out from an object that is being destroyed.
    d->shut(false);
}

void LocalSocket::connectToServer(const LocalAddress &address)
{
    if (d->fd >= 0)
        return;
    sockaddr_un addr;
    socklen_t length = 0;
    const int fd = NewSocket();
    // Stays -1 when the socket or the address could not be made, so these failures share the path
    // of a refused connect.
    int r = -1;
    if (fd >= 0 && MakeAddress(address, &addr, &length)) {
        do
            r = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), length);
        while (r < 0 && errno == EINTR);
    }
    if (r == 0) {
        d->adopt(fd);
        return;
    }
    if (fd >= 0)
        ::close(fd);
    // Told from the event loop, as a connection that breaks later is.
    QMetaObject::invokeMethod(this, &LocalSocket::disconnected, Qt::QueuedConnection);
}

bool LocalSocket::waitForConnected(int)
{
    // connectToServer has already settled the matter, so there is nothing to wait for.
    return d->connected;
}

bool LocalSocket::isConnected() const
{
    return d->connected;
}

void LocalSocket::write(const QByteArray &data)
{
    if (!d->connected)
        return;
    d->out += data;
    // An enabled notifier means earlier bytes are still waiting; the new ones queue behind them.
    // Otherwise they are sent now, and a broken connection can emit disconnected inside this call.
    if (!d->writer->isEnabled())
        d->flushSome();
}

qint64 LocalSocket::bytesToWrite() const
{
    return d->out.size();
}

qint64 LocalSocket::bytesAvailable() const
{
    return d->in.size();
}

bool LocalSocket::canReadLine() const
{
    return d->in.contains('\n');
}

QByteArray LocalSocket::readLine(qint64 maxSize)
{
    const qsizetype end = d->in.indexOf('\n');
    // With "ab\ncd" buffered, a maxSize of 10 returns "ab\n" and a maxSize of 2 returns "ab".
    // Without a newline the whole buffer counts as the line.
    const qsizetype n = qMin<qsizetype>(end < 0 ? d->in.size() : end + 1, qsizetype(maxSize));
    const QByteArray line = d->in.left(n);
    d->in.remove(0, n);
    return line;
}

QByteArray LocalSocket::readAll()
{
    return std::exchange(d->in, QByteArray());
}

bool LocalSocket::waitForBytesWritten(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (d->connected && !d->out.isEmpty()) {
        if (!WaitFor(d->fd, POLLOUT, deadline))
            return false;
        d->flushSome();
    }
    // shut empties the queue too, so an empty queue alone does not prove that the bytes went out.
    return d->out.isEmpty() && d->connected;
}

bool LocalSocket::waitForReadyRead(int ms)
{
    if (!d->connected || !WaitFor(d->fd, POLLIN, QDeadlineTimer(ms)))
        return false;
    const qsizetype before = d->in.size();
    d->readable();
    return d->in.size() > before;
}

void LocalSocket::disconnectFromServer()
{
    if (!d->connected)
        return;
    // With nothing queued, flushSome closes the socket right here.
    d->closing = true;
    d->flushSome();
}

void LocalSocket::abort()
{
    // Cleared before shut, so a handler of disconnected finds no input left.
    d->in.clear();
    d->shut(true);
}

qintptr LocalSocket::descriptor() const
{
    return d->fd;
}

struct LocalServer::Impl {
    int fd = -1;
    int error = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};

LocalServer::LocalServer(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) { }

LocalServer::~LocalServer()
{
    close();
}

bool LocalServer::isListening() const
{
    return d->fd >= 0;
}

void LocalServer::close()
{
    // The notifier goes before the descriptor it watches.
    d->notifier.reset();
    if (d->fd >= 0)
        ::close(d->fd);
    d->fd = -1;
}

bool LocalServer::listen(const LocalAddress &address)
{
    if (d->fd >= 0)
        return false;
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(address, &addr, &length)) {
        d->error = ENAMETOOLONG;
        return false;
    }
    const int fd = NewSocket();
    if (fd < 0) {
        d->error = errno;
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), length) != 0 || ::listen(fd, 16) != 0) {
        // errno is saved first, since close may overwrite it; addressInUse and errorString read
        // the saved value.
        d->error = errno;
        ::close(fd);
        return false;
    }
    // A path: no access for anyone else, whatever the umask (its directory
    // is this user's alone already).
    if (!address.abstract)
        ::chmod(QFile::encodeName(address.name).constData(), 0600);
    d->fd = fd;
    d->error = 0;
    d->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The notifier keeps firing while a connection waits, so newConnection repeats until
    // nextPendingConnection has taken it.
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &LocalServer::newConnection);
    return true;
}

bool LocalServer::addressInUse() const
{
    return d->error == EADDRINUSE;
}

QString LocalServer::errorString() const
{
    return QString::fromLocal8Bit(std::strerror(d->error));
}

LocalSocket *LocalServer::nextPendingConnection()
{
    if (d->fd < 0)
        return nullptr;
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is
    // requested here; fill relies on it to stop when no more data is there. With nobody waiting
    // the result is nullptr.
    int peer;
    do
        peer = ::accept4(d->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (peer < 0 && errno == EINTR);
    if (peer < 0)
        return nullptr;
    auto *socket = new LocalSocket;
    socket->d->adopt(peer);
    return socket;
}

bool LocalServer::removeServer(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // Only a socket: never a file someone put there under that name.
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    // lstat does not follow links, so a symbolic link to a socket is refused as well. A path that
    // does not exist has already counted as removed.
    return S_ISSOCK(st.st_mode) && ::unlink(name.constData()) == 0;
}

} // namespace pelkora::link
