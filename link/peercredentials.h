#pragma once
#include <QtGlobal>

class QLocalSocket;

namespace pelkora::link {

// Whether the process at the other end of a local socket runs as this
// program's user and, when pid is not 0, is that process. On Linux from
// SO_PEERCRED, which works on both ends (a client learns who listens); a
// named pipe on Windows is the session's already, so there it is true.
bool PeerIsThisUser(QLocalSocket *peer, qint64 pid = 0);

} // namespace pelkora::link
