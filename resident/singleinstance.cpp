#include "resident/singleinstance.h"

#include "link/peercredentials.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace pelkora {
namespace {

// One line each way: the request, then the running copy's answer.
constexpr char OpenRequest[] = "pelkora/1 open\n";
constexpr char QuitRequest[] = "pelkora/1 quit\n"; // an installer's, before it replaces the files
constexpr char Done[] = "ok\n";
constexpr int WaitMs = 1000;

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
            connect(peer, &link::LocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > MaxRequestBytes) {
                        peer->abort();
                        peer->deleteLater();
                    }
                    return;
                }
                const QByteArray line = peer->readLine(MaxRequestBytes);
                if (line == OpenRequest) {
                    peer->write(Done);
                    emit openRequested();
                } else if (line == QuitRequest) {
                    peer->write(Done);
                    emit quitRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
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
    for (int slot = 0; slot < (path.isEmpty() ? Slots : 1); ++slot) {
        link::LocalSocket socket;
        socket.connectToServer(path.isEmpty() ? link::LocalAddress { SessionName(slot), true } : link::LocalAddress { path });
        // Whoever listens under another user's name is not the running copy.
        if (!socket.waitForConnected(WaitMs) || !link::PeerIsThisUser(&socket))
            continue;
        if (runningPid)
            *runningPid = link::PeerProcessId(&socket);
        socket.write(request == Request::Quit ? QuitRequest : OpenRequest);
        if (!socket.waitForBytesWritten(WaitMs))
            return false;
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(WaitMs))
                return false;
        return socket.readLine(64) == Done;
    }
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
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return ::kill(static_cast<pid_t>(pid), 0) == 0;
        const QByteArray s = stat.readAll();
        return s.mid(s.lastIndexOf(')') + 2, 1) != "Z";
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
        return false;
    }
    for (int slot = 0; slot < Slots; ++slot)
        if (server_.listen({ SessionName(slot), true }))
            return true;
    qWarning("pelkora: every one-copy socket name of this session is taken; running without one");
    return false;
}

} // namespace pelkora
