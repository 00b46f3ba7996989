/*
 * Runs the window process and keeps the one connection to it. start() leads to launch(), which
 * listens under a random name and passes that name to the child; accept() takes the connection,
 * and a Hello moves the state from Starting to Connected. While the link lives, the end of a
 * process, whether asked for, hung or crashed, is handled in processFinished(), the one place that
 * returns to Stopped. The timers and end() therefore only kill or ask, and leave the rest to it.
 */
#include "link/windowlink.h"

#include "link/channel.h"
#include "link/peercredentials.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QRandomGenerator>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace pelkora::link {
namespace {

constexpr int StartTimeoutMs = 30000; // the HTML engine's first start on a slow machine
constexpr int EndTimeoutMs = 5000;

QString RandomName()
{
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QStringLiteral("pelkora-windows-")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

} // namespace

ChildWindowProcess::ChildWindowProcess(QString program) : program_(std::move(program))
{
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.setInputChannelMode(QProcess::ForwardedInputChannel);
#ifdef Q_OS_LINUX
    // Read before the fork, as getpid() inside the modifier would give the child's own id. If the
    // parent dies before prctl takes effect no signal comes, but the changed parent id shows it.
    const pid_t parent = getpid();
    process_.setChildProcessModifier([parent] {
        // Killed with this process, however this one ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
    });
#endif
    connect(&process_, &QProcess::finished, this, &WindowProcess::finished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess sends no finished() when the program cannot be started, so it is sent here and
        // the owner needs to watch one signal only.
        if (error == QProcess::FailedToStart) {
            qWarning("pelkora: cannot start %s: %s", qPrintable(program_), qPrintable(process_.errorString()));
            emit finished();
        }
    });
}

ChildWindowProcess::~ChildWindowProcess()
{
    // Gives the child a second to end by itself, as after an End message, before it is killed. Its
    // signals are cut first, so none reaches this object during destruction.
    if (process_.state() != QProcess::NotRunning) {
        process_.disconnect(this);
        if (!process_.waitForFinished(1000)) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }
}

bool ChildWindowProcess::start(const QString &socketName)
{
    process_.start(program_, { QStringLiteral("--link"), socketName });
    return process_.state() != QProcess::NotRunning;
}

qint64 ChildWindowProcess::pid() const
{
    return process_.processId();
}

void ChildWindowProcess::kill()
{
    if (process_.state() != QProcess::NotRunning)
        process_.kill();
}

WindowLink::WindowLink(Factory factory, QObject *parent) : QObject(parent), factory_(std::move(factory))
{
    server_.setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::AbstractNamespaceOption);
    connect(&server_, &QLocalServer::newConnection, this, &WindowLink::accept);
    deadline_.setSingleShot(true);
    // Guards two waits, for Hello after launch() and for the exit after end(); the state tells
    // which one ran out.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (!process_)
            return;
        if (state_ == State::Starting)
            qWarning("pelkora: the window process did not answer; ended");
        process_->kill();
    });
    connect(&ping_, &QTimer::timeout, this, [this] {
        if (state_ != State::Connected || !process_)
            return;
        // Any message restarts lastHeard_, not just Pong. This kill counts as unasked, so
        // processFinished() emits lost().
        if (lastHeard_.elapsed() > HungMs) {
            qWarning("pelkora: the window process has not answered for %lld s; ended, a new one takes its windows",
                static_cast<long long>(lastHeard_.elapsed() / 1000));
            process_->kill();
            return;
        }
        channel_->send({ Msg::Ping });
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (state_ == State::Stopped)
            launch();
    });
}

WindowLink::~WindowLink()
{
    if (channel_) {
        channel_->disconnect(this);
        if (state_ == State::Connected) {
            // End goes out before process_ is reset, because ChildWindowProcess's destructor kills
            // a child still running after a second.
            channel_->send({ Msg::End });
            channel_->flush(500);
        }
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
    // Doubles with each early death: 2 s after the first, 4 s after the second, 256 s after the
    // eighth, then 300 s. Capping the shift at 9 keeps it from overflowing. Time already passed
    // counts: three deaths, the last 5 s ago, leave 3 s.
    const qint64 wait = std::min<qint64>(1000LL << std::min(earlyDeaths_, 9), 300000);
    return static_cast<int>(std::max<qint64>(0, wait - lastDeath_.elapsed()));
}

void WindowLink::start(bool personAsked)
{
    switch (state_) {
    case State::Starting:
    case State::Connected:
        return;
    case State::Ending:
        // The old process must be gone first; processFinished() takes up the wish. One request by
        // a person is enough to skip the backoff then.
        restartWanted_ = true;
        restartByPerson_ = restartByPerson_ || personAsked;
        return;
    case State::Stopped:
        break;
    }
    if (const int wait = personAsked ? 0 : backoffMs(); wait > 0) {
        // A running retry is not restarted, or repeated calls would keep putting it off.
        if (!retry_.isActive())
            retry_.start(wait);
        return;
    }
    retry_.stop();
    launch();
}

void WindowLink::launch()
{
    if (!server_.isListening() && !server_.listen(RandomName())) {
        qWarning("pelkora: no socket for the window process: %s", qPrintable(server_.errorString()));
        return;
    }
    process_ = factory_();
    // Queued because finished() may come from inside process_->start() below, and
    // processFinished() gives process_ up.
    connect(process_.get(), &WindowProcess::finished, this, &WindowLink::processFinished, Qt::QueuedConnection);
    askedToEnd_ = false;
    upSince_.invalidate();
    state_ = State::Starting;
    deadline_.start(StartTimeoutMs);
    if (!process_->start(server_.serverName()))
        process_->kill();
}

void WindowLink::accept()
{
    while (QLocalSocket *peer = server_.nextPendingConnection()) {
        if (state_ != State::Starting || channel_ || !process_ || !PeerIsThisUser(peer, process_->pid())) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        channel_ = new Channel(peer, this);
        connect(channel_, &Channel::closed, this, &WindowLink::channelClosed);
        connect(channel_, &Channel::received, this, [this](const Message &m) {
            if (state_ == State::Starting) {
                // A missing version is an empty optional, which never equals ProtocolVersion, so
                // it is refused too. The deadline keeps running until a good Hello.
                if (m.type != Msg::Hello || m.number("version") != ProtocolVersion) {
                    qWarning("pelkora: the window process speaks another protocol; ended");
                    channel_->close();
                    return;
                }
                state_ = State::Connected;
                deadline_.stop();
                upSince_.start();
                lastHeard_.start();
                ping_.start(PingMs);
                emit connected();
                return;
            }
            lastHeard_.restart();
            if (state_ == State::Connected && m.type != Msg::Pong)
                emit received(m);
        });
    }
}

void WindowLink::channelClosed()
{
    // deleteLater, as this runs from the channel's own signal. While Ending the process is left to
    // exit by itself, and deadline_ covers the wait.
    if (channel_) {
        channel_->deleteLater();
        channel_ = nullptr;
    }
    // Without its connection a window process is of no use: make sure it is gone.
    if (process_ && state_ != State::Ending)
        process_->kill();
}

void WindowLink::processFinished()
{
    // A queued finished() may arrive after its process was given up; it must not touch a newer
    // one.
    if (!process_ || sender() != process_.get())
        return;
    deadline_.stop();
    ping_.stop();
    if (channel_) {
        channel_->disconnect(this);
        channel_->deleteLater();
        channel_ = nullptr;
    }
    const bool unasked = !askedToEnd_;
    // Early means it never got to Hello or ended within 30 s of it: an unasked end after 10 s adds
    // to the count, one after 40 s clears it.
    const bool early = !upSince_.isValid() || upSince_.elapsed() < 30000;
    process_.release()->deleteLater();
    state_ = State::Stopped;
    if (unasked) {
        earlyDeaths_ = early ? earlyDeaths_ + 1 : 0;
        lastDeath_.start();
        emit lost();
    } else if (upSince_.isValid()) {
        earlyDeaths_ = 0;
    }
    emit stopped();
    // Handlers of lost() and stopped() may have called start() already, so the state is looked at
    // again.
    if (restartWanted_ && state_ == State::Stopped) {
        restartWanted_ = false;
        start(std::exchange(restartByPerson_, false));
    }
}

void WindowLink::end()
{
    restartWanted_ = false;
    restartByPerson_ = false;
    switch (state_) {
    case State::Stopped:
        retry_.stop();
        return;
    case State::Starting:
        askedToEnd_ = true;
        state_ = State::Ending;
        process_->kill();
        return;
    case State::Connected:
        askedToEnd_ = true;
        state_ = State::Ending;
        ping_.stop();
        channel_->send({ Msg::End });
        deadline_.start(EndTimeoutMs);
        return;
    case State::Ending:
        return;
    }
}

// Messages are not queued: outside Connected they are dropped, so what the windows need has to be
// sent after connected().
void WindowLink::send(const Message &m)
{
    if (state_ == State::Connected && channel_)
        channel_->send(m);
}

} // namespace pelkora::link
