#pragma once
#include "link/localsocket.h"
#include "link/message.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pelkora::link {

class Channel;

// Milliseconds on a clock that only goes forward. The link reads it for
// every judgement by time (silence, pauses, early deaths); a test gives
// one it moves itself.
using Clock = std::function<qint64()>;
Clock SteadyClock();

// Time since a moment on a Clock, or no moment yet.
class Stopwatch {
public:
    explicit Stopwatch(const Clock &clock) : clock_(clock) { }
    void start() { at_ = clock_(); }
    void invalidate() { at_.reset(); }
    bool isValid() const { return at_.has_value(); }
    qint64 elapsed() const { return at_ ? clock_() - *at_ : 0; }

private:
    const Clock &clock_;
    std::optional<qint64> at_;
};

// How the window process is run. The program starts a child process; tests
// may run the windows in their own process, behind the same socket.
class WindowProcess : public QObject {
    Q_OBJECT
public:
    // Starts it, telling it the socket to connect to; false if it cannot start.
    virtual bool start(const QString &socketName) = 0;
    // The process the connection must come from.
    virtual qint64 pid() const = 0;
    // Ends it now, whatever it is doing; finished() follows.
    virtual void kill() = 0;
    // The processor time it has used so far, in milliseconds, or -1 where
    // that cannot be read: a start that makes no progress is a stopped one.
    virtual qint64 cpuTimeMs() const { return -1; }
    // Whether it ended because its program is not there to start.
    virtual bool missing() const { return false; }

signals:
    void finished();
};

// A connected window process that answers nothing for hungMs is taken
// as hung (stopped, deadlocked) and ended; it is asked every pingMs, so
// a hang is noticed within hungMs + pingMs. A starting one that uses no
// processor time for as long is taken as stopped the same. Both count
// only time this program ran: after it was paused itself, the window
// process is asked afresh.
// A start that is not a person's waits firstHoldBackMs after a process
// that died within earlyMs of its start, twice as long after each next
// such death, never longer than maxHoldBackMs: every such start is for a
// window that should show, an alert's popup among them.
struct WindowTimings {
    int pingMs = 3000;
    int hungMs = 9000;
    int firstHoldBackMs = 2000;
    int maxHoldBackMs = 5000;
    int earlyMs = 30000;
    int startTimeoutMs = 30000; // the HTML engine's first start on a slow machine
    int endTimeoutMs = 5000;
};

// The resident end of the link: starts the window process when asked, hands
// it to the owner once it has said hello, ends it when asked, and notices
// when it is gone unasked. One process at a time; a start while one is ending
// waits for it to be gone.
//
// The states and the channel go together: only Connected has one, so nothing
// is ever sent without it. A channel that closes ends the process, and the
// link waits in Ending until the process is gone.
class WindowLink : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<WindowProcess>()>;

    using Timings = WindowTimings;
    explicit WindowLink(Factory factory, Timings timings = {}, Clock clock = SteadyClock(), QObject *parent = nullptr);
    ~WindowLink() override;

    enum class State {
        Stopped, // no process
        Starting, // a process, not yet said hello
        Connected, // a process and its channel
        Ending, // a process on its way out, asked to end or lost
    };
    State state() const { return state_; }
    bool isConnected() const { return state_ == State::Connected; }
    // The window process's id while one runs, else 0.
    qint64 pid() const;

    // Starts the window process unless one runs. A start that is not a
    // person's own waits a while after window processes that died young, so
    // that a page that kills them cannot keep this program starting them.
    void start(bool personAsked);
    // Asks the window process to end; it is killed if it does not.
    void end();
    // Dropped unless connected: the owner sends the whole state on connected().
    void send(const Message &m);

    const Timings &timings() const { return timings_; }

signals:
    void connected();
    void received(const pelkora::link::Message &m);
    // A connected window process stopped answering and is being ended.
    void hung();
    // The window process is gone without being asked to end.
    void lost();
    // The window process is gone, whatever the reason.
    void stopped();
    // Its program cannot be started at all (removed under a running copy).
    void unavailable();

private slots:
    // Every pingMs while a process runs: asks a connected one whether it
    // answers, and watches a starting one for progress.
    void pingDue();

private:
    void launch();
    void accept();
    void hello(const Message &m);
    void channelClosed();
    void processFinished();
    // Drops the channel, and with it the Connected state.
    void dropChannel();
    int backoffMs() const;
    void startPing();
    void stopPing();
    // Whether this program itself did not run for a while since the last tick.
    bool wasPaused() const;

    Factory factory_;
    const Timings timings_;
    const Clock clock_;
    LocalServer server_;
    QString serverName_;
    std::unique_ptr<WindowProcess> process_;
    QPointer<Channel> channel_;
    State state_ = State::Stopped;
    bool restartWanted_ = false;
    bool restartByPerson_ = false;
    bool askedToEnd_ = false;
    QTimer deadline_; // for hello, or for the exit after End
    QTimer retry_; // a start held back after early deaths
    QTimer ping_; // while a process runs
    Stopwatch sinceTick_ { clock_ }; // since ping_'s last tick, while it runs
    Stopwatch lastHeard_ { clock_ }; // from the connected window process, or its last progress while starting
    qint64 lastCpuMs_ = -1;
    int earlyDeaths_ = 0;
    Stopwatch upSince_ { clock_ };
    Stopwatch lastDeath_ { clock_ };
};

} // namespace pelkora::link
