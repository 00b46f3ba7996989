/*
 * Identifies the process at the other end of a local socket by asking the operating system, not
 * the peer. On Linux a single socket query yields both user and process id. On Windows
 * PeerIsThisUser takes the id from PeerProcessId, then compares the security identifiers that
 * ProcessUser reads for that process and for this one.
 */
#include "link/peercredentials.h"

#include "link/localsocket.h"

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <QByteArray>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace pelkora::link {

#if defined(Q_OS_WIN)
QByteArray ProcessUser(quint32 pid)
{
    QByteArray sid;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return sid;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        // A security identifier varies in length, so this first call, given no buffer, only
        // reports the bytes needed. If it leaves size at 0, the second call is skipped and the
        // result stays empty.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        QByteArray buffer(static_cast<qsizetype>(size), '\0');
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            PSID user = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
            // The identifier lies inside buffer, so its bytes are copied out before buffer goes.
            if (IsValidSid(user))
                sid = QByteArray(static_cast<const char *>(user), static_cast<qsizetype>(GetLengthSid(user)));
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    return sid;
}
#endif

bool PeerIsThisUser(LocalSocket *peer, qint64 pid)
{
#if defined(Q_OS_LINUX)
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(peer->descriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid() && (pid == 0 || cred.pid == pid);
#elif defined(Q_OS_WIN)
    // Pipe names are the whole machine's: anyone may have made this one first.
    const qint64 other = PeerProcessId(peer);
    if (other == 0 || (pid != 0 && other != pid))
        return false;
    const QByteArray user = ProcessUser(static_cast<quint32>(other));
    // Without the empty test, two failed reads would compare as equal users.
    return !user.isEmpty() && user == ProcessUser(GetCurrentProcessId());
#else
    Q_UNUSED(peer);
    Q_UNUSED(pid);
    return true;
#endif
}

qint64 PeerProcessId(LocalSocket *peer)
{
#if defined(Q_OS_LINUX)
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(peer->descriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return 0;
    return cred.pid;
#elif defined(Q_OS_WIN)
    auto pipe = reinterpret_cast<HANDLE>(peer->descriptor());
    DWORD flags = 0;
    ULONG other = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return 0;
    // The flag tells which end this handle is; the peer is the opposite one.
    const bool known = (flags & PIPE_SERVER_END) ? GetNamedPipeClientProcessId(pipe, &other)
                                                 : GetNamedPipeServerProcessId(pipe, &other);
    return known ? qint64(other) : 0;
#else
    Q_UNUSED(peer);
    return 0;
#endif
}

} // namespace pelkora::link
