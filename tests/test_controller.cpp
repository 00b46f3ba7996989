/*
 * Drives the controller through startup, polling, alerts, acknowledgement and exit, with fakes for
 * the shell, the fetches and the timers. A Rig holds these together; the tests call the timer and
 * command handlers directly and end a waiting fetch with fetch.complete(), whose effects they
 * check straight away. A check takes up to two fetches in order: the status counter, then the news
 * if the counter grew. Timer1 paces the polling and Timer2 the blinking, and a value of 0 stands
 * for a stopped timer. An accepted alert stops the first and starts the second until it is
 * acknowledged.
 */
#include "controller/controller.h"
#include "feed/itempage.h"
#include "tests/controllerstates.h"
#include "tests/fakeshell.h"

#include <QTest>

using namespace pelkora;
using namespace pelkora::test;



class ControllerTest : public QObject {
    Q_OBJECT
private slots:
    void startupInstallsTrayFetchesAndArmsPolling();
    void startupWithServerDownStillArmsPolling();
    void checksOnEveryFifthTick();
    void acceptsOnlyAGrownCounter_data();
    void acceptsOnlyAGrownCounter();
    void grownCounterWithFailedNewsIsRetried();
    void transitions_data();
    void transitions();
    void iconSequenceAcrossTwoAlerts();
    void nextCheckComesFiveTicksAfterAcknowledgement();
    void tickDuringCheckIsIgnored();
    void connectivityReturnedChecksSoon();
    void connectivityReturnedIsHeldBack_data();
    void connectivityReturnedIsHeldBack();
};

void ControllerTest::startupInstallsTrayFetchesAndArmsPolling()
{
    Rig r;
    // Returns with the news fetch still pending, which lets the lines up to the completion check
    // the state during the wait.
    r.controller.Form_Load();
    QCOMPARE(r.shell.log, QStringList({ "trayInstall", "setupList" }));
    QCOMPARE(r.shell.detail, QString(PlaceholderPage));
    QCOMPARE(r.fetch.started, std::vector<Document> { Document::News });
    QCOMPARE(r.controller.feed().FeedLoaded, qint16(-1)); // already during the wait
    // Polling is not armed until the startup fetch has ended, so no check can overlap it.
    QCOMPARE(r.timer1.value, 0);
    QVERIFY(!r.shell.windowVisible);

    r.shell.rowCount = 4; // the list the document below fills
    r.fetch.complete({ NewsXml(3), {} });
    QCOMPARE(r.shell.detail, *ItemPage(r.controller.feed().table(), 3, PageVariant::List));
    QCOMPARE(r.controller.OkunduBilgisi, qint16(1));
    QCOMPARE(r.controller.UseCurrentRow, qint16(0));
    // The tick count starts at 1, not 0; checksOnEveryFifthTick relies on this.
    QCOMPARE(r.controller.PollTicks, qint16(1));
    QCOMPARE(r.controller.LastChangeStatus, qint64(0));
    QCOMPARE(r.timer1.value, 60000);
    QCOMPARE(r.timer2.value, 0);
    QVERIFY(r.shell.windowVisible);
    QCOMPARE(r.fetch.started.size(), std::size_t(1)); // no status fetch at startup
}

void ControllerTest::startupWithServerDownStillArmsPolling()
{
    Rig r;
    r.startUp(FetchOutcome::Failed("Connection refused"));
    QCOMPARE(r.controller.feed().FeedLoaded, qint16(0));
    QVERIFY(!r.controller.feed().hasTable());
    QCOMPARE(r.shell.detail, QString(PlaceholderPage));
    // A failed startup fetch must still arm polling, or the program would never ask the server
    // again by itself.
    QCOMPARE(r.timer1.value, 60000);
    QVERIFY(r.shell.windowVisible);
    QVERIFY(r.shell.trayPresent);
}

void ControllerTest::checksOnEveryFifthTick()
{
    Rig r;
    r.startUp();
    // Four ticks take PollTicks from 1 to 5 without a fetch; the fifth tick finds 5 and starts the
    // check.
    for (int tick = 1; tick <= 4; ++tick)
        r.controller.Timer1_Timer();
    QVERIFY(r.fetch.pending.empty());
    QCOMPARE(r.controller.PollTicks, qint16(5));
    r.controller.Timer1_Timer();
    QCOMPARE(r.fetch.started.back(), Document::Status);
    QCOMPARE(r.controller.PollTicks, qint16(5)); // stays until the check ends
    // Counter 0 is not above the stored 0, so the check ends here without a news fetch and the
    // count goes back to 1.
    r.fetch.complete({ StatusXml(0), {} });
    QCOMPARE(r.controller.PollTicks, qint16(1));
    for (int tick = 1; tick <= 4; ++tick)
        r.controller.Timer1_Timer();
    QVERIFY(r.fetch.pending.empty());
    r.controller.Timer1_Timer();
    QVERIFY(!r.fetch.pending.empty());
}

void ControllerTest::acceptsOnlyAGrownCounter_data()
{
    QTest::addColumn<qint64>("last");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("alert");
    QTest::newRow("first check, 1") << qint64(0) << StatusXml(1) << true;
    QTest::newRow("first check, 0") << qint64(0) << StatusXml(0) << false;
    QTest::newRow("first check, negative") << qint64(0) << StatusXml(-4) << false;
    QTest::newRow("equal") << qint64(7) << StatusXml(7) << false;
    // The stored value stays 7 after a smaller counter, so a later 3 would not alert either.
    QTest::newRow("smaller, after a reset") << qint64(7) << StatusXml(2) << false;
    QTest::newRow("grown") << qint64(7) << StatusXml(8) << true;
    // Cut to 16 signed bits, 32768 would become -32768 and look smaller than 32767; the counter
    // has to be kept wider.
    QTest::newRow("past 16 bits") << qint64(32767) << StatusXml(32768) << true;
    QTest::newRow("failed status document") << qint64(0) << QByteArray("<html/>") << false;
}

void ControllerTest::acceptsOnlyAGrownCounter()
{
    QFETCH(qint64, last);
    QFETCH(QByteArray, status);
    QFETCH(bool, alert);
    Rig r;
    r.startUp();
    // Set after startup, which leaves it at 0, and before the check that compares against it.
    r.controller.LastChangeStatus = last;
    const QString before = r.shell.detail;
    QVERIFY(r.tickToCheck());
    r.fetch.complete({ status, {} });
    // Completing the status fetch starts the news fetch from within its callback, so the pending
    // list already tells whether the counter was accepted.
    QCOMPARE(!r.fetch.pending.empty(), alert); // the news fetch follows a grown counter only
    if (alert)
        r.fetch.complete({ NewsXml(4), {} });
    QCOMPARE(r.controller.OkunduBilgisi, qint16(alert ? 0 : 1));
    // The two timers swap: an alert runs the blinking at 2000 with polling stopped, otherwise
    // polling goes on at 60000 with no blinking.
    QCOMPARE(r.timer2.value, alert ? 2000 : 0);
    QCOMPARE(r.timer1.value, alert ? 0 : 60000);
    QCOMPARE(r.controller.LastChangeStatus, alert ? ReadStatusDocument(status).counter.value() : last);
    if (alert) {
        // Item 4 is the newest of the four just fetched; its alert page is kept for the popup and
        // also shown in the pane.
        QCOMPARE(r.controller.AlertPage, *ItemPage(r.controller.feed().table(), 4, PageVariant::Alert));
        QCOMPARE(r.shell.detail, r.controller.AlertPage);
    } else {
        QCOMPARE(r.shell.detail, before);
    }
}

void ControllerTest::grownCounterWithFailedNewsIsRetried()
{
    Rig r;
    r.startUp(2);
    r.tickToCheck();
    r.fetch.complete({ StatusXml(5), {} });
    // The counter is stored only once the news has arrived. Storing 5 here would make the next
    // check see 5 against 5 and lose the alert.
    r.fetch.complete(FetchOutcome::Failed("HTTP 503"));
    QCOMPARE(r.controller.LastChangeStatus, qint64(0));
    QCOMPARE(r.timer1.value, 60000);
    QCOMPARE(r.timer2.value, 0);
    // The two items from startup survive the failed fetch.
    QCOMPARE(r.controller.feed().ItemCount(), 2.0);
    QCOMPARE(r.controller.PollTicks, qint16(1));
    // The server still says 5, which is above the stored 0, so the same change is accepted this
    // time.
    r.check(5, 3);
    QCOMPARE(r.controller.LastChangeStatus, qint64(5));
    QCOMPARE(r.timer2.value, 2000);
}

void ControllerTest::transitions_data()
{
    QTest::addColumn<State>("from");
    QTest::addColumn<Event>("event");
    QTest::addColumn<State>("to");
    QTest::newRow("polling, change accepted") << State::Polling << Event::AcceptChange << State::AlertPending;
    QTest::newRow("polling, open") << State::Polling << Event::OpenCommand << State::Polling;
    // The popup opens on the first blink tick, not when the change is accepted.
    QTest::newRow("pending, blink tick") << State::AlertPending << Event::BlinkTick << State::PopupShown;
    // Mended: acknowledges instead of stopping the blinking with polling stopped.
    QTest::newRow("pending, open") << State::AlertPending << Event::OpenCommand << State::Polling;
    QTest::newRow("popup, blink tick") << State::PopupShown << Event::BlinkTick << State::PopupShown;
    QTest::newRow("popup, closed") << State::PopupShown << Event::PopupClosed << State::Polling;
    // Opening the window acknowledges the alert but leaves the popup up, so this state lasts until
    // the popup is closed or the program exits.
    QTest::newRow("popup, open") << State::PopupShown << Event::OpenCommand << State::PopupShownBlinkingStopped;
    QTest::newRow("popup stopped, closed") << State::PopupShownBlinkingStopped << Event::PopupClosed << State::Polling;
    QTest::newRow("popup stopped, open") << State::PopupShownBlinkingStopped << Event::OpenCommand
                                         << State::PopupShownBlinkingStopped;
    for (State s : { State::Polling, State::AlertPending, State::PopupShown, State::PopupShownBlinkingStopped })
        QTest::addRow("exit from state %d", int(s)) << s << Event::ExitCommand << State::Ended;
}

void ControllerTest::transitions()
{
    QFETCH(State, from);
    QFETCH(Event, event);
    QFETCH(State, to);
    Rig r;
    reach(r, from);
    // Checks the starting state first, so a fault in getting there is not taken for a wrong
    // transition.
    QCOMPARE(observe(r), from);
    // Hidden beforehand, so that the open command has to show it.
    r.shell.windowVisible = false;
    apply(r, event);
    QCOMPARE(observe(r), to);
    if (event == Event::OpenCommand) {
        QVERIFY(r.shell.windowVisible);
        // The open command puts the newest item's list page in the pane, replacing the alert page
        // if one was there.
        QCOMPARE(r.shell.detail, *ItemPage(r.controller.feed().table(), 3, PageVariant::List));
    }
    // Exit has to clear up from whichever state it came: tray icon, popup and both timers.
    if (to == State::Ended) {
        QVERIFY(!r.shell.trayPresent);
        QVERIFY(!r.shell.popupOpen);
        QCOMPARE(r.timer1.value, 0);
        QCOMPARE(r.timer2.value, 0);
    }
}

void ControllerTest::iconSequenceAcrossTwoAlerts()
{
    Rig r;
    r.startUp();
    r.check(1);
    QVERIFY(r.controller.IconPhase.isEmpty());
    std::vector<Icon> seen;
    // One blink tick, recorded. A failing QCOMPARE returns from the lambda only, which leaves seen
    // one entry short, so the sequence comparison fails as well.
    auto tick = [&] {
        r.controller.Timer2_Timer();
        QCOMPARE(r.shell.trayIcon, r.shell.windowIcon);
        seen.push_back(r.shell.windowIcon);
    };
    tick(); // first alert: no visible change on the first tick
    QCOMPARE(r.shell.popupOpens, 1);
    QCOMPARE(r.shell.popupPage, r.controller.AlertPage);
    tick();
    tick();
    QCOMPARE(seen, (std::vector<Icon> { Icon::ICON1, Icon::ICON2, Icon::ICON1 }));
    r.shell.closePopup();
    QCOMPARE(r.shell.windowIcon, Icon::ICON1);
    QCOMPARE(r.shell.trayIcon, Icon::ICON1);
    // The phase outlives the alert. The second alert therefore starts from "logo1" instead of an
    // empty phase, and shows 2, 2, 1 where the first showed 1, 2, 1.
    QCOMPARE(r.controller.IconPhase, QString("logo1")); // left as it was

    // The counter has to grow again, from 1 to 2, for a second alert to be accepted.
    r.check(2);
    seen.clear();
    tick(); // opens the popup on ICON2 ...
    QCOMPARE(r.shell.popupOpens, 2);
    tick(); // ... which then stays for a second tick
    tick();
    QCOMPARE(seen, (std::vector<Icon> { Icon::ICON2, Icon::ICON2, Icon::ICON1 }));

    r.controller.Ac_Click(); // blinking stops on the icon of the last tick
    tick(); // (no tick comes; this one is the test's)
    // Whatever icon the blinking stopped on, closing the popup has to leave ICON1 in both the
    // window and the tray.
    r.shell.closePopup();
    QCOMPARE(r.shell.windowIcon, Icon::ICON1);
    QCOMPARE(r.shell.trayIcon, Icon::ICON1);
}

void ControllerTest::nextCheckComesFiveTicksAfterAcknowledgement()
{
    Rig r;
    r.startUp();
    r.check(1);
    r.controller.Timer2_Timer();
    r.shell.closePopup();
    QCOMPARE(r.timer1.value, 60000);
    // The acknowledgement begins a full count: a tick count left over from before the alert would
    // bring the check sooner.
    QVERIFY(r.checksOnFifthTick());
}

void ControllerTest::tickDuringCheckIsIgnored()
{
    Rig r;
    r.startUp();
    QVERIFY(r.tickToCheck());
    // Seven ticks are more than a full cycle, so a count that ran on during the check would start
    // another fetch.
    for (int i = 0; i < 7; ++i)
        r.controller.Timer1_Timer();
    // The two are the startup news and this check's status.
    QCOMPARE(r.fetch.started.size(), std::size_t(2));
    r.fetch.complete({ StatusXml(1), {} });
    for (int i = 0; i < 7; ++i)
        r.controller.Timer1_Timer();
    // The third is the news fetch that counter 1 set off; the seven ticks during its wait add
    // none.
    QCOMPARE(r.fetch.started.size(), std::size_t(3));
    r.fetch.complete({ NewsXml(1), {} });
    QCOMPARE(r.controller.LastChangeStatus, qint64(1));
}

// The .moc file needs only the class declaration above it, so the slots defined further down are
// run too.
QTEST_APPLESS_MAIN(ControllerTest)
#include "test_controller.moc"

// The network back or the machine awake: the check comes after the short
// delay, and the five-minute cycle starts again from it.
void ControllerTest::connectivityReturnedChecksSoon()
{
    Rig r;
    r.startUp();
    r.controller.Timer1_Timer(); // a minute into the cycle
    r.controller.ConnectivityReturned();
    // Only the timer's interval changes at first; the fetch waits for the tick it brings.
    QCOMPARE(r.timer1.value, 3000);
    QVERIFY(r.fetch.pending.empty());
    // The second tick of the cycle, yet it checks: an early tick does not wait for the count to
    // reach 5. It also sets the interval back to 60000.
    r.controller.Timer1_Timer(); // the early tick
    QCOMPARE(r.fetch.started.back(), Document::Status);
    QCOMPARE(r.timer1.value, 60000);
    r.fetch.complete({ StatusXml(0), {} });
    QCOMPARE(r.controller.PollTicks, qint16(1));
    // Five ordinary ticks after the early check, not the three or so left of the old cycle. The
    // status fetch this starts is still pending and is ended next.
    QVERIFY(r.checksOnFifthTick());
    // A flapping link: nothing more within the gap, the cycle as it is.
    r.fetch.complete({ StatusXml(0), {} });
    r.controller.ConnectivityReturned();
    QCOMPARE(r.timer1.value, 60000);
    QCOMPARE(r.controller.PollTicks, qint16(1));
}

void ControllerTest::connectivityReturnedIsHeldBack_data()
{
    // Each word picks a branch of the setup in the test. A word with no branch of its own falls
    // through to the "twice" setup.
    QTest::addColumn<QString>("when");
    QTest::newRow("while an alert waits") << "alert";
    QTest::newRow("while a check waits") << "checking";
    QTest::newRow("during startup's fetch") << "startup";
    QTest::newRow("after Kapat") << "exit";
    QTest::newRow("an early check already coming") << "twice";
}

void ControllerTest::connectivityReturnedIsHeldBack()
{
    QFETCH(QString, when);
    Intervals noGap;
    noGap.earlyCheckGapMs = 0; // only the state holds it back
    Rig r(noGap);
    if (when == u"startup") {
        // The news fetch is left unanswered, so startup is still waiting.
        r.controller.Form_Load();
    } else {
        r.startUp();
        if (when == u"alert") {
            r.check(1);
            // One blink tick opens the popup; polling is stopped while the alert waits.
            r.controller.Timer2_Timer();
            QVERIFY(r.shell.popupOpen);
        } else if (when == u"checking") {
            QVERIFY(r.tickToCheck());
        } else if (when == u"exit") {
            r.controller.Kapat_Click();
        } else {
            r.controller.ConnectivityReturned();
        }
    }
    // Taken after the setup, so the comparisons show what the next call alone changes, which must
    // be nothing.
    const int timer1 = r.timer1.value;
    const qint16 ticks = r.controller.PollTicks;
    const std::size_t fetches = r.fetch.started.size();
    r.controller.ConnectivityReturned();
    QCOMPARE(r.timer1.value, timer1);
    QCOMPARE(r.controller.PollTicks, ticks);
    QCOMPARE(r.fetch.started.size(), fetches);
    if (when == u"twice") {
        // Two returns gave one early check: this tick starts a single status fetch.
        r.controller.Timer1_Timer();
        QCOMPARE(r.fetch.started.size(), fetches + 1);
        r.fetch.complete({ StatusXml(0), {} });
        r.controller.ConnectivityReturned(); // past the (empty) gap: another one
        QCOMPARE(r.timer1.value, 3000);
    }
    if (when == u"alert") { // acknowledged, polling resumes as it always did
        r.shell.closePopup();
        QCOMPARE(r.timer1.value, 60000);
    }
}
