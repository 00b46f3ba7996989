#include "resident/singleinstance.h"

#include "link/peercredentials.h"
#include "resident/processstat.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#endif

namespace pelkora {
namespace {

// One line each way: the request, then the running copy's answer.
constexpr char OpenRequest[] = "pelkora/1 open\n";
constexpr char QuitRequest[] = "pelkora/1 quit\n"; // an installer's, before it replaces the files
constexpr char Done[] = "ok\n";

enum class Answer { NotListening, Done, None };

// Asks whoever listens at the address to take the request, within the deadline.
Answer Ask(const link::LocalAddress &address, const char *request, qint64 *runningPid, QDeadlineTimer deadline)
{
    link::LocalSocket socket;
    socket.connectToServer(address);
    auto left = [&deadline] { return std::max<int>(1, int(deadline.remainingTime())); };
    // Whoever listens under another user's name is not the running copy.
    if (!socket.waitForConnected(left()) || !link::PeerIsThisUser(&socket))
        return Answer::NotListening;
    if (runningPid)
        *runningPid = link::PeerProcessId(&socket);
    socket.write(request);
    if (!socket.waitForBytesWritten(left()))
        return Answer::None;
    while (!socket.canReadLine())
        if (deadline.hasExpired() || !socket.waitForReadyRead(left()))
            return Answer::None;
    return socket.readLine(64) == Done ? Answer::Done : Answer::None;
}

#ifdef Q_OS_UNIX
// Clears a path in this user's own runtime directory for a file of ours:
// a socket, a file or a link left there (never what a link points to).
bool ClearPath(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    return (S_ISDIR(st.st_mode) ? ::rmdir(path.constData()) : ::unlink(path.constData())) == 0;
}
#endif

#ifdef Q_OS_WIN
// The user's security identifier and the desktop session: what USERNAME
// says is any process's to set, and pipe names are the whole machine's, all
// sessions'.
QByteArray WindowsSessionKey()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return link::ProcessUser(GetCurrentProcessId()) + '|' + QByteArray::number(quint32(session));
}
#endif

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
    connect(&server_, &link::LocalServer::newConnection, this, [this] {
        while (link::LocalSocket *peer = server_.nextPendingConnection()) {
            // An abstract socket has no file whose permissions keep other users out.
            if (!link::PeerIsThisUser(peer) || peers_ >= MaxPeers) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            ++peers_;
            connect(peer, &QObject::destroyed, this, [this] { --peers_; });
            connect(peer, &link::LocalSocket::disconnected, peer, &QObject::deleteLater);
            QTimer::singleShot(PeerTimeoutMs, peer, [peer] {
                peer->abort();
                peer->deleteLater();
            });
            auto reading = std::make_shared<QMetaObject::Connection>();
            *reading = connect(peer, &link::LocalSocket::readyRead, this, [this, peer, reading] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > MaxRequestBytes) {
                        peer->abort();
                        peer->deleteLater();
                    }
                    return;
                }
                const QByteArray line = peer->readLine(MaxRequestBytes);
                QObject::disconnect(*reading); // one request per connection
                if (line == OpenRequest) {
                    peer->write(Done);
                    emit openRequested();
                } else if (line == QuitRequest) {
                    peer->write(Done);
                    // This copy ends once the asker has read the answer and
                    // gone (or its time is up): a pipe closed by its server
                    // drops what the other end has not read yet (Windows),
                    // and an installer told that no copy ran starts none.
                    connect(peer, &QObject::destroyed, this, [this] {
                        if (!std::exchange(quitting_, true))
                            emit quitRequested();
                    });
                } else {
                    peer->disconnectFromServer();
                }
                // A known request's asker closes the connection once it has
                // read the answer.
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    close();
}

void SingleInstance::close()
{
    server_.close();
#ifdef Q_OS_WIN
    // After the names, as on Unix: a start that then gets the mutex listens anew.
    if (mutex_) {
        ReleaseMutex(static_cast<HANDLE>(mutex_));
        CloseHandle(static_cast<HANDLE>(mutex_));
        mutex_ = nullptr;
    }
#endif
#ifdef Q_OS_UNIX
    if (lockFd_ < 0)
        return;
    // The names go before the lock: a start that then finds the lock free
    // makes them anew.
    if (!socketPath_.isEmpty())
        ::unlink(QFile::encodeName(socketPath_).constData());
    ::unlink(QFile::encodeName(lockPath_).constData());
    ::close(lockFd_);
    lockFd_ = -1;
    socketPath_.clear();
#endif
}

#ifndef Q_OS_WIN
namespace {

// The X display as its server is named: the host and the display number,
// without the screen number (":0" and ":0.0", as xfce4-session writes it,
// are one display) and with "unix" as no host.
QByteArray X11Display(const QByteArray &display)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return display;
    QByteArray host = display.left(colon);
    if (host == "unix")
        host.clear();
    QByteArray number = display.mid(colon + 1);
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    return host + ':' + number;
}

// The Wayland display as the path of its socket: a name is one in the
// runtime directory.
QByteArray WaylandDisplay(const QByteArray &display)
{
    if (display.isEmpty() || display.startsWith('/'))
        return display;
    return qgetenv("XDG_RUNTIME_DIR") + '/' + display;
}

} // namespace
#endif

QString SingleInstance::SessionName(int slot)
{
#ifdef Q_OS_WIN
    const QByteArray session = WindowsSessionKey();
#else
    // The user by number and the displays as their servers name them, not
    // as the environment happens to spell them.
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray session = QByteArray::number(::getuid()) + '|' + WaylandDisplay(qgetenv("WAYLAND_DISPLAY")) + '|'
        + (display.isEmpty() ? QByteArray() : X11Display(display));
#endif
    // Hashed: names from the environment never reach the socket's name as they are.
    const QByteArray key = QCryptographicHash::hash(session, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("pelkora-") + QString::fromLatin1(key)
        + (slot > 0 ? QStringLiteral("-%1").arg(slot) : QString());
}

QString SingleInstance::PrivatePath()
{
#ifdef Q_OS_UNIX
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    // Mode 0700 passes the mask below; 0750 fails, as 0750 & 077 leaves 050. Any failed check
    // gives an empty path, which sends handOver and listen to the slot names.
    struct stat st {};
    // Ours alone: owned by this user, a directory, no access for anyone else.
    if (dir.startsWith('/') && ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return QString::fromLocal8Bit(dir) + QLatin1Char('/') + SessionName();
#endif
    return {};
}

bool SingleInstance::handOver(Request request, qint64 *runningPid)
{
    const QString path = PrivatePath();
    const char *line = request == Request::Quit ? QuitRequest : OpenRequest;
    for (int slot = 0; slot < (path.isEmpty() ? Slots : 1); ++slot) {
        const link::LocalAddress address
            = path.isEmpty() ? link::LocalAddress { SessionName(slot), true } : link::LocalAddress { path };
        switch (Ask(address, line, runningPid, QDeadlineTimer(ClaimMs))) {
        case Answer::NotListening:
            continue;
        case Answer::Done:
            return true;
        case Answer::None:
            return false;
        }
    }
    return false;
}

SingleInstance::Claim SingleInstance::claim()
{
#ifdef Q_OS_UNIX
    if (const QString path = PrivatePath(); !path.isEmpty()) {
        QDeadlineTimer deadline(ClaimMs);
        for (;;) {
            switch (takeLock(path + QStringLiteral(".lock"))) {
            case Lock::Taken:
                listenAt(path);
                return Claim::Running;
            case Lock::Unavailable:
                // No locks here (a file system without them): the socket alone decides.
                if (handOver())
                    return Claim::HandedOver;
                listen();
                return Claim::Running;
            case Lock::Held:
                break;
            }
            // The running copy, or one that starts and listens in a moment.
            switch (Ask({ path }, OpenRequest, nullptr, deadline)) {
            case Answer::Done:
                return Claim::HandedOver;
            case Answer::None:
                return Claim::NotAnswering;
            case Answer::NotListening:
                break;
            }
            if (deadline.hasExpired())
                return Claim::NotAnswering;
            QThread::msleep(50);
        }
    }
#endif
#ifdef Q_OS_WIN
    // The running copy holds the session's mutex, as the lock file is held
    // on Unix: a start that finds it held hands over, or says the copy does
    // not answer, and never runs beside it (a pipe that is busy for a
    // moment looks like no copy at all).
    const std::wstring name = (QStringLiteral("Local\\") + SessionName()).toStdWString();
    if (HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str())) {
        QDeadlineTimer deadline(ClaimMs);
        for (;;) {
            const DWORD got = WaitForSingleObject(m, 0);
            if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
                mutex_ = m;
                listen();
                return Claim::Running;
            }
            // The running copy, or one that starts and listens in a moment.
            switch (Ask({ SessionName(0), true }, OpenRequest, nullptr, deadline)) {
            case Answer::Done:
                CloseHandle(m);
                return Claim::HandedOver;
            case Answer::None:
                CloseHandle(m);
                return Claim::NotAnswering;
            case Answer::NotListening:
                break;
            }
            if (deadline.hasExpired()) {
                CloseHandle(m);
                return Claim::NotAnswering;
            }
            QThread::msleep(50);
        }
    }
#endif
    if (handOver())
        return Claim::HandedOver;
    listen();
    return Claim::Running;
}

SingleInstance::Lock SingleInstance::takeLock(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Something else at its name (a link, a directory): nobody can
            // hold that, and the directory is this user's alone.
            if ((errno == ELOOP || errno == EISDIR || errno == ENXIO) && ClearPath(name))
                continue;
            return Lock::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Lock::Held : Lock::Unavailable;
        }
        // Locked, and still the file at that name (a copy that ended may
        // have removed it meanwhile): the lock of the session.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            lockFd_ = fd;
            lockPath_ = path;
            return Lock::Taken;
        }
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
    return Lock::Unavailable;
}

bool SingleInstance::listenAt(const QString &path)
{
#ifdef Q_OS_UNIX
    // The lock is this copy's: whatever is at the socket's path is a dead
    // copy's socket or was left there.
    if (server_.listen({ path }) || (ClearPath(QFile::encodeName(path)) && server_.listen({ path }))) {
        socketPath_ = path;
        return true;
    }
#endif
    qWarning("pelkora: cannot listen on %s: %s; running without the one-copy socket", qPrintable(path),
        qPrintable(server_.errorString()));
    return false;
}

bool SingleInstance::WaitForEnd(qint64 pid, int ms)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process any more
    const bool ended = WaitForSingleObject(process, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    // A zombie has ended too: its parent has yet to collect it.
    auto alive = [pid] {
        if (const std::optional<ProcessStat> stat = ReadProcessStat(pid))
            return !stat->ended();
        return ::kill(static_cast<pid_t>(pid), 0) == 0;
    };
    QDeadlineTimer deadline(ms);
    while (alive()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
#endif
}

bool SingleInstance::listen()
{
    if (const QString path = PrivatePath(); !path.isEmpty()) {
        // No copy answered there: what is left is a dead copy's socket.
        if (server_.listen({ path }))
            return true;
        if (server_.addressInUse() && link::LocalServer::removeServer(path) && server_.listen({ path }))
            return true;
        qWarning("pelkora: cannot listen on %s: %s; running without the one-copy socket", qPrintable(path),
            qPrintable(server_.errorString()));
        // No fallback to the slot names: with a private path handOver looks only there and would
        // not find a copy listening elsewhere.
        return false;
    }
    for (int slot = 0; slot < Slots; ++slot)
        if (server_.listen({ SessionName(slot), true }))
            return true;
    qWarning("pelkora: every one-copy socket name of this session is taken; running without one");
    return false;
}

} // namespace pelkora
