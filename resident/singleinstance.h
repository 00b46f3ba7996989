#pragma once
#include "link/localsocket.h"

#include <QObject>
#include <QString>

namespace pelkora {

// One running copy per desktop session. The first copy listens on a local
// socket named for the user and the display; a later start hands the open
// command over to it and ends. On Linux the socket is a file in the user's
// own runtime directory ($XDG_RUNTIME_DIR, which no other user can enter),
// so no other user can take its name; without such a directory it lives in
// the abstract namespace, where names are public. On Windows it is a named
// pipe.
//
// In the runtime directory the running copy is whoever holds a lock on the
// file beside the socket (the kernel lets it go when that process ends,
// however it ends): only the holder replaces what is at the socket's path,
// and the socket and the lock file go when it stops being the running copy.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;
    // The names for this session, from the user and the display (on
    // Windows the user's security identifier and the session): the first
    // free one is taken. Abstract names are public, so another user may hold
    // some; the names of other users' listeners are passed over.
    static constexpr int Slots = 8;
    static QString SessionName(int slot = 0);
    // The socket file in the user's runtime directory, when there is one
    // that only this user can enter.
    static QString PrivatePath();
    // A request is one short line, sent at once: anything longer, slower or
    // beyond this many peers at a time is cut off.
    static constexpr int MaxRequestBytes = 64;
    static constexpr int PeerTimeoutMs = 3000;
    static constexpr int MaxPeers = 16;
    enum class Request { Open, Quit };
    // True when a running copy took the request (the open command, or an
    // installer's quit, which ends the whole program, its about box too):
    // this one then ends.
    // runningPid, when given, learns the running copy's process.
    bool handOver(Request request = Request::Open, qint64 *runningPid = nullptr);
    // Becomes the running copy, or hands the open command over to the one
    // that is. A copy that holds the session and does not answer within
    // ClaimMs (stopped) is left alone: NotAnswering. The bound is generous:
    // a running copy that is starting a process under a busy Wine can take
    // seconds to come to its answer.
    enum class Claim { Running, HandedOver, NotAnswering };
    static constexpr int ClaimMs = 10000;
    Claim claim();
    // Waits up to ms for a process to end; true when it has.
    static bool WaitForEnd(qint64 pid, int ms);
    // Becomes the running copy; false when that fails (the program runs anyway).
    bool listen();
    // Stops being the running copy: after the exit command a new start runs anew.
    void close();

signals:
    void openRequested();
    void quitRequested();

private:
    enum class Lock { Taken, Held, Unavailable };
    Lock takeLock(const QString &path);
    bool listenAt(const QString &path);

    link::LocalServer server_;
    int peers_ = 0;
    bool quitting_ = false;
    int lockFd_ = -1;
    void *mutex_ = nullptr; // Windows: the session's mutex, held by the running copy
    QString socketPath_, lockPath_; // what this copy removes when it stops
};

} // namespace pelkora
