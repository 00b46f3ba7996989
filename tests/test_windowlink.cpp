// The resident's end of the link, driven through every order of what can
// happen to a window process: its socket closes, it finishes, a ping is due,
// the owner asks it to end or to start. Whatever the order, nothing is sent
// without a channel, and the link ends up where the owner last asked.
#include "link/channel.h"
#include "link/localsocket.h"
#include "resident/childwindowprocess.h"
#include "resident/windowlink.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace pelkora::link;

namespace {

// A window process in this process: it connects, says hello, answers pings,
// and goes when ended or killed as the real one does. A manual one goes only
// when the test says: its socket closes and it finishes apart or together.
class StandIn : public WindowProcess {
public:
    static inline QPointer<StandIn> current;
    static inline bool nextIsManual = false;
    static inline bool answersPings = true;
    bool manual = false;

    bool start(const QString &socketName) override
    {
        current = this;
        manual = std::exchange(nextIsManual, false);
        auto *socket = new LocalSocket;
        channel_ = new Channel(socket, this);
        connect(channel_, &Channel::received, this, [this](const Message &m) {
            if (m.type == Msg::Ping) {
                ++pings;
                if (answersPings)
                    channel_->send({ Msg::Pong });
            } else if (m.type == Msg::End && !manual) {
                goLater();
            }
        });
        socket->connectToServer({ socketName, true });
        if (!manual)
            hello();
        return true;
    }
    qint64 pid() const override { return QCoreApplication::applicationPid(); }
    void kill() override
    {
        if (!manual)
            goLater();
    }
    // As a killed process goes: its socket closes and it finishes, later.
    void goLater()
    {
        QTimer::singleShot(0, this, [this] {
            closeSocket();
            finish();
        });
    }

    void hello() { channel_->send(Message(Msg::Hello).with("version", ProtocolVersion)); }
    void closeSocket()
    {
        if (channel_)
            channel_->close();
    }
    void finish()
    {
        if (!finished_) {
            finished_ = true;
            emit finished();
        }
    }
    int pings = 0;

private:
    QPointer<Channel> channel_;
    bool finished_ = false;
};

// Lets the sockets and queued calls of both ends run until nothing is left.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

class WindowLinkTest : public QObject {
    Q_OBJECT
private slots:
    void everyOrderOfEventsIsHandled_data();
    void everyOrderOfEventsIsHandled();
    void missingProgramIsToldOnce();
    void holdBackAfterEarlyDeathsStaysShort();
    void silenceIsJudgedByTheClock_data();
    void silenceIsJudgedByTheClock();
};

void WindowLinkTest::everyOrderOfEventsIsHandled_data()
{
    QTest::addColumn<bool>("hello"); // whether the process said hello before the events
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("lost"); // the process went without being asked
    QTest::addColumn<bool>("connectedAfter");

    const auto row = [](const char *name, bool hello, const char *events, bool lost, bool connected) {
        QTest::newRow(name) << hello << QString::fromLatin1(events).split(' ') << lost << connected;
    };
    row("closed, ping", true, "closed ping", true, false);
    row("closed, end", true, "closed end", false, false);
    row("closed, start", true, "closed start", true, true);
    row("closed, finished, ping", true, "closed finished ping", true, false);
    row("finished, ping", true, "finished ping", true, false);
    row("finished, closed", true, "finished closed", true, false);
    row("finished, end, start", true, "finished end start", true, true);
    row("ping, closed, ping, finished", true, "ping closed ping finished", true, false);
    row("end, ping, closed, finished", true, "end ping closed finished", false, false);
    row("end, finished, closed", true, "end finished closed", false, false);
    row("end, start, closed, finished", true, "end start closed finished", false, true);
    row("end, start, end", true, "end start end", false, false);
    row("closed, end, start, ping, finished", true, "closed end start ping finished", false, true);
    row("closed, start, end, finished", true, "closed start end finished", false, false);
    row("before hello: closed, ping", false, "closed ping", true, false);
    row("before hello: ping, end", false, "ping end", false, false);
    row("before hello: finished, start", false, "finished start", true, true);
    row("before hello: end, start, finished", false, "end start finished", false, true);
    row("before hello: start, hello, ping", false, "start hello ping", false, true);
    row("before hello: hello, closed, end", false, "hello closed end", false, false);
}

void WindowLinkTest::everyOrderOfEventsIsHandled()
{
    QFETCH(bool, hello);
    QFETCH(QStringList, events);
    QFETCH(bool, lost);
    QFETCH(bool, connectedAfter);

    StandIn::nextIsManual = true;
    WindowLink link([] { return std::make_unique<StandIn>(); });
    QSignalSpy lostSpy(&link, &WindowLink::lost);
    link.start(true);
    QPointer<StandIn> first = StandIn::current;
    QVERIFY(first && first->manual);
    settle(); // connected, not yet said hello
    QCOMPARE(link.state(), WindowLink::State::Starting);
    if (hello) {
        first->hello();
        QTRY_COMPARE(link.state(), WindowLink::State::Connected);
    }

    for (const QString &event : events) {
        if (event == "closed" && first) {
            const bool itsChannel = StandIn::current == first
                && (link.state() == WindowLink::State::Connected || link.state() == WindowLink::State::Starting);
            first->closeSocket();
            // The other end learns of a close from its event loop, later
            // under Wine's pipes than a few rounds of it.
            if (itsChannel)
                QTRY_VERIFY(link.state() == WindowLink::State::Ending);
        } else if (event == "finished" && first)
            first->finish();
        else if (event == "hello" && first) {
            const bool itsChannel = StandIn::current == first && link.state() == WindowLink::State::Starting;
            first->hello();
            // Read from the socket as late as a close is (above).
            if (itsChannel)
                QTRY_COMPARE(link.state(), WindowLink::State::Connected);
        } else if (event == "ping")
            QMetaObject::invokeMethod(&link, "pingDue");
        else if (event == "end")
            link.end();
        else if (event == "start")
            link.start(true);
        settle();
        // Connected always means a channel: a ping reaches the process.
        if (link.isConnected() && StandIn::current) {
            const int before = StandIn::current->pings;
            QMetaObject::invokeMethod(&link, "pingDue");
            QTRY_VERIFY(StandIn::current && StandIn::current->pings > before);
        }
    }
    // A process that was ended or lost is gone once its socket closes and it
    // finishes; one still connected goes on.
    if (first && !(link.isConnected() && StandIn::current == first)) {
        first->closeSocket();
        first->finish();
    }
    if (first)
        first->manual = false;
    const auto expected = connectedAfter ? WindowLink::State::Connected : WindowLink::State::Stopped;
    QTRY_COMPARE_WITH_TIMEOUT(link.state(), expected, 10000);
    QCOMPARE(lostSpy.count() > 0, lost);

    // Never wedged: it ends and starts again as asked.
    link.end();
    QTRY_COMPARE_WITH_TIMEOUT(link.state(), WindowLink::State::Stopped, 10000);
    link.start(true);
    QTRY_COMPARE(link.state(), WindowLink::State::Connected);
    const int before = StandIn::current->pings;
    QMetaObject::invokeMethod(&link, "pingDue");
    QTRY_VERIFY(StandIn::current->pings > before);
}

void WindowLinkTest::missingProgramIsToldOnce()
{
    WindowLink link(
        [] { return std::make_unique<ChildWindowProcess>(QStringLiteral("/nonexistent/pelkora-windows"), QString()); });
    QSignalSpy unavailable(&link, &WindowLink::unavailable);
    QSignalSpy lost(&link, &WindowLink::lost);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot start"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("window program is gone"));
    link.start(true);
    QTRY_COMPARE(unavailable.count(), 1);
    QCOMPARE(link.state(), WindowLink::State::Stopped);
    QCOMPARE(lost.count(), 0); // nothing to show again: no start after it
}

void WindowLinkTest::holdBackAfterEarlyDeathsStaysShort()
{
    // A window process that dies young again and again (a page that kills
    // it): each start the owner asks for, for a window that should show,
    // waits a little more, but never long, or an alert's popup stays away.
    // The rule at a tenth of its real timings: doubling from 200 ms, 500 ms at most.
    WindowLink::Timings timings;
    timings.firstHoldBackMs = 200;
    timings.maxHoldBackMs = 500;
    WindowLink link([] { return std::make_unique<StandIn>(); }, timings);
    QSignalSpy lost(&link, &WindowLink::lost);
    connect(&link, &WindowLink::lost, &link, [&] { link.start(false); });
    link.start(true);
    for (int death = 1; death <= 8; ++death) {
        QTRY_COMPARE_WITH_TIMEOUT(link.state(), WindowLink::State::Connected, 2 * timings.maxHoldBackMs);
        StandIn::current->kill();
        QTRY_COMPARE(lost.count(), death);
    }
    // The eighth hold-back would be 25 s if it doubled on.
    QTRY_COMPARE_WITH_TIMEOUT(link.state(), WindowLink::State::Connected, 2 * timings.maxHoldBackMs);
}

void WindowLinkTest::silenceIsJudgedByTheClock_data()
{
    QTest::addColumn<QList<int>>("advances"); // the clock's step before each tick
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("endedAtTick"); // -1: never
    // The ping's own timer never fires here (a minute of real time); the
    // test ticks it. Silence is judged past 3 minutes; a tick more than
    // two minutes after the last one means this program was paused.
    QTest::newRow("silent, ticks on time") << QList<int> { 60, 60, 60, 60, 60 } << false << 3;
    QTest::newRow("silent, late ticks that are no pause") << QList<int> { 110, 110, 110 } << false << 1;
    QTest::newRow("silent, paused first") << QList<int> { 600, 60, 60, 60, 60, 60 } << false << 4;
    QTest::newRow("answering, paused between") << QList<int> { 60, 600, 60, 60, 6000, 60 } << true << -1;
}

// The watchdog's judgement, by the clock it is given rather than by
// waiting: a process silent for longer than the bound is ended at the first
// tick past it, and a jump of the clock between two ticks (this program did
// not run) counts for nothing.
void WindowLinkTest::silenceIsJudgedByTheClock()
{
    QFETCH(QList<int>, advances);
    QFETCH(bool, answers);
    QFETCH(int, endedAtTick);
    qint64 now = 1000;
    WindowLink::Timings timings;
    timings.pingMs = 60000;
    timings.hungMs = 180000;
    WindowLink link([] { return std::make_unique<StandIn>(); }, timings, [&now] { return now; });
    QSignalSpy hung(&link, &WindowLink::hung);
    StandIn::answersPings = answers;
    const auto restore = qScopeGuard([] { StandIn::answersPings = true; });
    link.start(true);
    QTRY_COMPARE(link.state(), WindowLink::State::Connected);
    for (int tick = 0; tick < advances.size(); ++tick) {
        now += qint64(advances[tick]) * 1000;
        const int before = StandIn::current->pings;
        QMetaObject::invokeMethod(&link, "pingDue");
        if (tick == endedAtTick) {
            QCOMPARE(hung.count(), 1);
            QTRY_COMPARE(link.state(), WindowLink::State::Stopped);
            return;
        }
        QCOMPARE(hung.count(), 0);
        QTRY_VERIFY(StandIn::current->pings > before); // asked, and its answer on its way
        settle();
    }
    QCOMPARE(endedAtTick, -1);
    QCOMPARE(link.state(), WindowLink::State::Connected);
}

QTEST_GUILESS_MAIN(WindowLinkTest)
#include "test_windowlink.moc"
