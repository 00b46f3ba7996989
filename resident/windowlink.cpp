/*
 * Runs one window process at a time and moves through Stopped, Starting, Connected and Ending.
 * start() leads to launch(), which listens on a randomly named socket and starts the process;
 * accept() takes its connection and hello() makes the link Connected. From then on messages pass
 * through received() and send(), while a repeating ping looks for silence. Outside the destructor,
 * processFinished() is the one place that releases the process and returns to Stopped, so each new
 * launch waits for it.
 */
#include "resident/windowlink.h"

#include "link/channel.h"
#include "link/peercredentials.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>

namespace pelkora::link {
namespace {

QString RandomName()
{
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QStringLiteral("pelkora-windows-")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

} // namespace

Clock SteadyClock()
{
    // The timer is shared because copying a std::function copies its target: copies of one clock
    // must count from the same first call.
    return [clock = std::make_shared<QElapsedTimer>()]() {
        if (!clock->isValid())
            clock->start();
        return clock->elapsed();
    };
}

WindowLink::WindowLink(Factory factory, Timings timings, Clock clock, QObject *parent)
    : QObject(parent), factory_(std::move(factory)), timings_(timings), clock_(std::move(clock))
{
    connect(&server_, &LocalServer::newConnection, this, &WindowLink::accept);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (!process_)
            return;
        if (state_ == State::Starting && wasPaused()) {
            // The start's time ran out while this program was not running.
            deadline_.start(timings_.startTimeoutMs);
            return;
        }
        if (state_ == State::Starting)
            qWarning("pelkora: the window process did not answer; ended");
        // Also reached in Ending, when a process outlives endTimeoutMs.
        process_->kill();
    });
    connect(&ping_, &QTimer::timeout, this, &WindowLink::pingDue);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (state_ == State::Stopped)
            launch();
    });
}

WindowLink::~WindowLink()
{
    if (channel_) {
        // Disconnected first, so a close during the flush cannot call back into a link that is
        // being destroyed.
        channel_->disconnect(this);
        channel_->send({ Msg::End });
        channel_->flush(500);
    }
    if (process_)
        process_->disconnect(this);
    process_.reset();
}

qint64 WindowLink::pid() const
{
    return process_ ? process_->pid() : 0;
}

int WindowLink::backoffMs() const
{
    if (earlyDeaths_ == 0 || !lastDeath_.isValid())
        return 0;
    // With the defaults the wait is 2000 ms after one early death, 4000 after two and 5000 from
    // the third on. Time since the last death is taken off: 1500 ms after a first one, 500 remain.
    // The limited shift, in 64 bits, keeps a long run of deaths from overflowing.
    const qint64 wait = std::min<qint64>(
        qint64(timings_.firstHoldBackMs) << std::min(earlyDeaths_ - 1, 20), timings_.maxHoldBackMs);
    return static_cast<int>(std::max<qint64>(0, wait - lastDeath_.elapsed()));
}

void WindowLink::start(bool personAsked)
{
    switch (state_) {
    case State::Starting:
    case State::Connected:
        return;
    case State::Ending:
        restartWanted_ = true;
        // One request by a person is enough to skip the hold-back later; an automatic start after
        // it does not undo that.
        restartByPerson_ = restartByPerson_ || personAsked;
        return;
    case State::Stopped:
        break;
    }
    // A held start is not lost: retry_ launches it when the wait is over, and further automatic
    // starts leave that timer as it is.
    if (const int wait = personAsked ? 0 : backoffMs(); wait > 0) {
        if (!retry_.isActive())
            retry_.start(wait);
        return;
    }
    retry_.stop();
    launch();
}

void WindowLink::launch()
{
    if (!server_.isListening()) {
        serverName_ = RandomName();
        if (!server_.listen({ serverName_, true })) {
            qWarning("pelkora: no socket for the window process: %s", qPrintable(server_.errorString()));
            return;
        }
    }
    process_ = factory_();
    // Queued, so a finished() emitted inside start() or kill() cannot release process_ while the
    // caller still uses it.
    connect(process_.get(), &WindowProcess::finished, this, &WindowLink::processFinished, Qt::QueuedConnection);
    askedToEnd_ = false;
    upSince_.invalidate();
    state_ = State::Starting;
    deadline_.start(timings_.startTimeoutMs);
    lastHeard_.start();
    lastCpuMs_ = -1;
    startPing();
    // A failed start takes the same way out as any other end: finished() follows kill(), and
    // processFinished() cleans up.
    if (!process_->start(serverName_))
        process_->kill();
}

void WindowLink::startPing()
{
    ping_.start(timings_.pingMs);
    sinceTick_.start();
}

void WindowLink::stopPing()
{
    // Without ticks to expect, a growing gap must not read as a pause, so wasPaused() is false
    // from here.
    ping_.stop();
    sinceTick_.invalidate();
}

// With the default pingMs of 3000, a gap of more than 6000 ms counts. pingDue() must ask this
// before it restarts sinceTick_.
bool WindowLink::wasPaused() const
{
    // The ping's tick came late by more than its own interval: this program
    // was stopped (a debugger, a frozen session) or starved, and what it saw
    // before says nothing of the window process now.
    return sinceTick_.isValid() && sinceTick_.elapsed() > 2 * timings_.pingMs;
}

void WindowLink::pingDue()
{
    if (!process_)
        return;
    if (wasPaused()) {
        // Judged only by time this program ran: from now, asked afresh.
        lastHeard_.start();
        lastCpuMs_ = -1;
    }
    sinceTick_.start();
    switch (state_) {
    case State::Starting:
        // A start is slow on a busy machine but always uses the processor; a
        // process that stopped before it said hello uses none.
        if (const qint64 cpu = process_->cpuTimeMs(); cpu < 0 || cpu != lastCpuMs_) {
            // A reading of -1 also counts as progress, so where processor time cannot be read only
            // deadline_ limits the start.
            lastCpuMs_ = cpu;
            lastHeard_.start();
        } else if (lastHeard_.elapsed() > timings_.hungMs) {
            qWarning("pelkora: the window process made no progress for %lld s while starting; ended",
                static_cast<long long>(lastHeard_.elapsed() / 1000));
            process_->kill();
        }
        return;
    case State::Connected:
        // Any message renews lastHeard_, not just Pong. With the defaults and exact ticks, a
        // process last heard at a tick is pinged 3, 6 and 9 s later and ended at 12 s, the first
        // tick past hungMs.
        if (lastHeard_.elapsed() > timings_.hungMs) {
            qWarning("pelkora: the window process has not answered for %lld s; ended, a new one takes its windows",
                static_cast<long long>(lastHeard_.elapsed() / 1000));
            emit hung();
            // askedToEnd_ is not set here, so the end counts as a loss and not as a requested one.
            process_->kill();
            return;
        }
        channel_->send({ Msg::Ping });
        return;
    case State::Stopped:
    case State::Ending:
        return;
    }
}

void WindowLink::accept()
{
    while (LocalSocket *peer = server_.nextPendingConnection()) {
        // One peer is taken per launch, checked against the started process's id. Others are
        // aborted and the loop goes on, so a stray connection does not hold up the expected one
        // behind it.
        if (state_ != State::Starting || channel_ || !process_ || !PeerIsThisUser(peer, process_->pid())) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        channel_ = new Channel(peer, this);
        connect(channel_, &Channel::closed, this, &WindowLink::channelClosed);
        connect(channel_, &Channel::received, this, [this](const Message &m) {
            switch (state_) {
            case State::Starting:
                hello(m);
                return;
            case State::Connected:
                lastHeard_.start();
                if (m.type != Msg::Pong)
                    emit received(m);
                return;
            case State::Stopped:
            case State::Ending:
                return; // what an ending process still says is of no use
            }
        });
    }
}

void WindowLink::hello(const Message &m)
{
    if (m.type != Msg::Hello || m.number("version") != ProtocolVersion) {
        qWarning("pelkora: the window process speaks another protocol; ended");
        channel_->close(); // closed(), and the process is ended
        return;
    }
    // Set before connected() is emitted, because send() drops messages in every other state and
    // the owner may send from that signal.
    state_ = State::Connected;
    deadline_.stop();
    upSince_.start();
    lastHeard_.start();
    startPing();
    emit connected();
}

void WindowLink::dropChannel()
{
    if (channel_) {
        // Deleted later because this can run inside the channel's own closed() signal.
        channel_->disconnect(this);
        channel_->deleteLater();
        channel_ = nullptr;
    }
    // In Ending nothing is killed here: a process that was asked to end and closed its channel
    // keeps the rest of endTimeoutMs to exit by itself.
    if (state_ == State::Connected || state_ == State::Starting) {
        // Without its connection a window process is of no use: it is
        // ended, and the link waits for it to be gone.
        state_ = State::Ending;
        stopPing();
        if (!deadline_.isActive())
            deadline_.start(timings_.endTimeoutMs);
        if (process_)
            process_->kill();
    }
}

void WindowLink::channelClosed()
{
    dropChannel();
}

void WindowLink::processFinished()
{
    // A queued finished() is heeded only when it comes from the process held now.
    if (!process_ || sender() != process_.get())
        return;
    const bool missing = process_->missing();
    state_ = State::Ending; // so that dropping the channel kills nothing more
    dropChannel();
    deadline_.stop();
    stopPing();
    const bool unasked = !askedToEnd_;
    // upSince_ is valid only after hello, so a death before it is early however long the start
    // took. With the defaults, a death 29 s after hello is early; one after 31 s is not, and
    // resets the count.
    const bool early = !upSince_.isValid() || upSince_.elapsed() < timings_.earlyMs;
    // The process is let go and the state set to Stopped before the signals below, so a slot on
    // them can call start() at once.
    process_.release()->deleteLater();
    state_ = State::Stopped;
    if (missing) {
        // Nothing to start again: the owner is told once, instead of a
        // start every few seconds for good.
        qWarning("pelkora: the window program is gone (was the program removed?)");
        restartWanted_ = false;
        emit stopped();
        emit unavailable();
        return;
    }
    if (unasked) {
        earlyDeaths_ = early ? earlyDeaths_ + 1 : 0;
        lastDeath_.start();
        emit lost();
    } else if (upSince_.isValid()) {
        // Only a process that got as far as hello clears the count; one ended while starting
        // proves nothing.
        earlyDeaths_ = 0;
    }
    emit stopped();
    // The state is looked at again because a slot on the signals above may already have started a
    // process.
    if (restartWanted_ && state_ == State::Stopped) {
        restartWanted_ = false;
        start(std::exchange(restartByPerson_, false));
    }
}

void WindowLink::end()
{
    // The latest request wins: end() cancels a restart waiting for the old process to go, and in
    // Stopped a held-back start too.
    restartWanted_ = false;
    restartByPerson_ = false;
    switch (state_) {
    case State::Stopped:
        retry_.stop();
        return;
    case State::Starting:
        askedToEnd_ = true;
        state_ = State::Ending;
        // Before hello there is no agreed protocol in which to ask, so it is killed at once.
        process_->kill();
        return;
    case State::Connected:
        askedToEnd_ = true;
        state_ = State::Ending;
        stopPing();
        channel_->send({ Msg::End });
        // If the process is still there when this runs out, the deadline's handler kills it.
        deadline_.start(timings_.endTimeoutMs);
        return;
    // From here on processFinished() emits no lost() and counts no early death for this process.
    case State::Ending:
        // Lost and not gone yet, or already asked: either way it was asked now.
        askedToEnd_ = true;
        return;
    }
}

void WindowLink::send(const Message &m)
{
    if (state_ == State::Connected)
        channel_->send(m);
}

} // namespace pelkora::link
