#pragma once
#include <QtGlobal>

class QLocalSocket;

namespace pelkora::link {

// Whether the process at the other end of a local socket runs as this
// program's user and, when pid is not 0, is that process. Works on both ends
// (a client learns who listens): on Linux from SO_PEERCRED, on Windows from
// the pipe's process ids and their users' security identifiers.
bool PeerIsThisUser(QLocalSocket *peer, qint64 pid = 0);

// The process at the other end of a local socket, or 0 when it cannot be told.
qint64 PeerProcessId(QLocalSocket *peer);

} // namespace pelkora::link
