#pragma once
#include <QByteArray>
#include <QtGlobal>

namespace pelkora::link {

class LocalSocket;

// Whether the process at the other end of a local socket runs as this
// program's user and, when pid is not 0, is that process. Works on both ends
// (a client learns who listens): on Linux from SO_PEERCRED, on Windows from
// the pipe's process ids and their users' security identifiers.
bool PeerIsThisUser(LocalSocket *peer, qint64 pid = 0);

// The process at the other end of a local socket, or 0 when it cannot be told.
qint64 PeerProcessId(LocalSocket *peer);

#ifdef Q_OS_WIN
// The security identifier of the user a process runs as; empty when it
// cannot be read (the process is gone, or another user's and protected).
QByteArray ProcessUser(quint32 pid);
#endif

} // namespace pelkora::link
