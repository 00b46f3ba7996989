#include "link/peercredentials.h"

#include <QLocalSocket>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pelkora::link {

bool PeerIsThisUser(QLocalSocket *peer, qint64 pid)
{
#ifdef Q_OS_LINUX
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid() && (pid == 0 || cred.pid == pid);
#else
    Q_UNUSED(peer);
    Q_UNUSED(pid);
    return true;
#endif
}

} // namespace pelkora::link
