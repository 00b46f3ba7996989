// A month of the controller in virtual time: a server whose counter goes up,
// stays, goes down, resets and fails at random, and a user who acknowledges,
// opens and clicks at random moments. Invariants are checked after every event.
#include "controller/controller.h"
#include "tests/fakeshell.h"

#include <QTest>

#include <limits>
#include <random>

using namespace pelkora;
using namespace pelkora::test;

namespace {

// Runs thirty days of the controller in one loop that jumps a shared clock to the earliest due
// moment and plays that one event. The virtual timers and fetch read the clock by reference and
// only note when they are due; the loop calls the controller's handlers, or the stored fetch
// callback, in their place. Beside it the test keeps its own record of accepted counters and
// expected alerts, which the starts of timer2 must match. Never parks a source that has nothing
// scheduled, so it is not picked as the earliest.
constexpr qint64 Never = std::numeric_limits<qint64>::max();

// An interval of 0 means stopped. starts counts only the step from stopped to running, so a new
// interval set on a running timer is no second alert.
struct VirtualTimer : Timer {
    const qint64 &now;
    int value = 0;
    qint64 due = Never;
    int starts = 0;
    explicit VirtualTimer(const qint64 &clock) : now(clock) { }
    void setInterval(int ms) override
    {
        if (ms && !value)
            ++starts;
        value = ms;
        // Setting an interval begins the wait anew, even with the same value: 60000 set at 1000 is
        // due at 61000.
        due = ms ? now + ms : Never;
    }
    int interval() const override { return value; }
};

struct VirtualFetch : FetchPort {
    const qint64 &now;
    explicit VirtualFetch(const qint64 &clock) : now(clock) { }
    std::optional<Document> which;
    std::function<void(const FetchOutcome &)> done;
    qint64 due = Never;
    bool fetch(Document w, std::function<void(const FetchOutcome &)> d) override
    {
        if (which)
            return false;
        which = w;
        done = std::move(d);
        due = now + 4001; // the fetch's wait
        return true;
    }
    void abandon() override
    {
        which.reset();
        due = Never;
    }
};

} // namespace

class SoakTest : public QObject {
    Q_OBJECT
private slots:
    void aMonthOfPolling();
};

void SoakTest::aMonthOfPolling()
{
    qint64 now = 0;
    FakeShell shell;
    VirtualTimer timer1(now), timer2(now);
    VirtualFetch fetch(now);
    Controller c(shell, timer1, timer2, fetch);
    shell.controller = &c;
    std::mt19937_64 rng(20261218);
    auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; };
    auto minutes = [&](double mean) {
        return static_cast<qint64>(std::exponential_distribution<>(1.0 / mean)(rng) * 60000) + 1;
    };

    // The server: its counter changes every few minutes.
    qint64 counter = 0;
    qint64 nextServerChange = minutes(30);
    // What the test expects, kept apart from the controller's own state.
    qint64 accepted = 0;
    std::optional<qint64> pendingGrowth; // a grown counter served, news fetch to follow
    int expectedAlerts = 0;
    int checks = 0;
    qint64 lastSeen = 0;
    qint64 nextUser = minutes(20);

    c.Form_Load();
    const qint64 end = 30LL * 24 * 3600 * 1000;
    while (now < end) {
        const qint64 next = std::min({ timer1.due, timer2.due, fetch.due, nextUser, nextServerChange });
        QVERIFY2(next != Never, "nothing left to happen: the program has stopped for good");
        now = next;
        QString what;
        if (now == fetch.due) {
            const Document which = *fetch.which;
            auto done = std::move(fetch.done);
            fetch.which.reset();
            fetch.due = Never;
            if (which == Document::Status) {
                ++checks;
                if (chance(0.05)) {
                    done(FetchOutcome::Failed("HTTP 503"));
                } else {
                    if (counter > accepted)
                        pendingGrowth = counter;
                    done(ReadFetched({ StatusXml(counter), {} }, ReadAs::StatusDocument));
                }
            } else {
                const bool works = !chance(0.15);
                if (works && pendingGrowth) {
                    accepted = *pendingGrowth;
                    ++expectedAlerts;
                }
                pendingGrowth.reset();
                done(works ? ReadFetched({ NewsXml(1 + int(rng() % 6)), {} }, ReadAs::NewsDocument)
                           : FetchOutcome::Failed("timeout"));
                QCOMPARE(int(timer2.starts), expectedAlerts);
                // Now and then the user reaches for the tray before the popup opens.
                if (timer2.value && chance(0.25))
                    nextUser = now + qint64(rng() % 2000);
            }
            what = "fetch";
        } else if (now == timer1.due) {
            timer1.due += timer1.value;
            c.Timer1_Timer();
            what = "poll tick";
        } else if (now == timer2.due) {
            timer2.due += timer2.value;
            c.Timer2_Timer();
            QCOMPARE(shell.trayIcon, shell.windowIcon);
            what = "blink tick";
        } else if (now == nextServerChange) {
            const auto roll = rng() % 100;
            if (roll < 60)
                counter += 1 + qint64(rng() % 3);
            else if (roll < 64)
                counter = std::max<qint64>(0, counter - 1 - qint64(rng() % 5));
            else if (roll < 65)
                counter = 0;
            nextServerChange = now + minutes(30);
            what = "server change";
        } else {
            const auto roll = rng() % 100;
            if (roll < 70 && shell.popupOpen) {
                shell.closePopup();
                QCOMPARE(timer1.value, 60000); // polling resumes at once
                what = "popup closed";
            } else if (roll < 82) {
                const bool alertWithoutPopup = timer2.value && !shell.popupOpen;
                c.Ac_Click();
                if (alertWithoutPopup)
                    QCOMPARE(timer1.value, 60000);
                what = "open command";
            } else if (roll < 90) {
                c.MSFlexGrid1_Click(int(rng() % 8));
                what = "row click";
            } else {
                c.Form_Unload();
                what = "close request";
            }
            nextUser = now + minutes(chance(0.02) ? 600 : 20);
        }

        QVERIFY2(!(timer1.value && timer2.value), qPrintable("both timers run after " + what));
        QVERIFY2(timer1.value || timer2.value || shell.popupOpen, qPrintable("polling stopped for good after " + what));
        QVERIFY2(c.LastChangeStatus >= lastSeen, qPrintable("LastChangeStatus went down after " + what));
        lastSeen = c.LastChangeStatus;
    }
    QCOMPARE(timer2.starts, expectedAlerts);
    // Enough happened for the month to mean something.
    QVERIFY2(checks > 5000, QByteArray::number(checks));
    QVERIFY2(expectedAlerts > 100, QByteArray::number(expectedAlerts));
    qInfo("30 days: %d checks, %d alerts, last counter %lld", checks, expectedAlerts, static_cast<long long>(counter));
}

QTEST_APPLESS_MAIN(SoakTest)
#include "test_soak.moc"
