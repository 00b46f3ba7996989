// The controller's commands: the exit command, the news window's close, the
// list's row handler and the tray's messages.
#include "controller/controller.h"
#include "feed/itempage.h"
#include "tests/controllerstates.h"
#include "tests/fakeshell.h"

#include <QTest>

using namespace pelkora;
using namespace pelkora::test;

// Each test builds its own Rig, so no state passes from one to the next. Timers and fetches move
// only when a test calls a handler or a fetch's callback.
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void exitDuringCheckAbandonsIt();
    void exitDuringStartupFetchAbandonsIt();
    void exitRemovesTrayFirstAndClosesPopup();
    void closeRequestOtherwiseHides();
    void rowHandlerMapsRowsToItems_data();
    void rowHandlerMapsRowsToItems();
    void rowHandlerBeforeAnyDocument();
    void trayMessages_data();
    void trayMessages();
};

void CommandsTest::exitDuringCheckAbandonsIt()
{
    Rig r;
    r.startUp();
    QVERIFY(r.tickToCheck());
    // Copied before the exit, since abandoning the fetch is expected to empty the pending list and
    // the callback could not be reached there afterwards.
    auto stale = r.fetch.pending.front().done;
    r.controller.Kapat_Click();
    QCOMPARE(r.fetch.abandoned, 1);
    QVERIFY(r.shell.windowClosed);
    // Even a late outcome changes nothing.
    stale({ StatusXml(9), {} });
    // Counter 9 is above the stored 0, so an outcome still listened to would have started a news
    // fetch.
    QVERIFY(r.fetch.pending.empty());
    QCOMPARE(r.controller.LastChangeStatus, qint64(0));
    QCOMPARE(r.timer1.value, 0);
}

void CommandsTest::exitDuringStartupFetchAbandonsIt()
{
    Rig r;
    r.controller.Form_Load();
    auto stale = r.fetch.pending.front().done;
    r.controller.Kapat_Click();
    // A good document with two items: had it been taken, there would be a table, a shown window
    // and an armed timer1.
    stale({ NewsXml(2), {} });
    QVERIFY(!r.controller.feed().hasTable());
    QVERIFY(!r.shell.log.contains("shown"));
    QCOMPARE(r.timer1.value, 0);
}

void CommandsTest::exitRemovesTrayFirstAndClosesPopup()
{
    Rig r;
    reach(r, State::PopupShown);
    // Drops the entries logged on the way to the popup, so the comparison below covers the exit
    // alone, order included.
    r.shell.log.clear();
    const int updates = r.shell.trayUpdates;
    r.controller.Kapat_Click();
    QCOMPARE(r.shell.log, QStringList({ "trayDelete", "close" }));
    QVERIFY(!r.shell.popupOpen);
    QCOMPARE(r.controller.OkunduBilgisi, qint16(1)); // acknowledged by the popup's closing
    QCOMPARE(r.shell.trayUpdates, updates + 1);
    QVERIFY(!r.shell.trayPresent);
    QVERIFY(r.shell.windowClosed);
}

void CommandsTest::closeRequestOtherwiseHides()
{
    Rig r;
    reach(r, State::AlertPending);
    // False refuses the unload: the window is hidden, while the tray icon, the blink timer and the
    // pending alert stay as they were.
    QVERIFY(!r.controller.Form_Unload());
    QVERIFY(!r.shell.windowVisible);
    QVERIFY(r.shell.trayPresent);
    QCOMPARE(r.timer2.value, 2000);
    QCOMPARE(observe(r), State::AlertPending);
}

void CommandsTest::rowHandlerMapsRowsToItems_data()
{
    // The expected items fit item = items - row + 1. With three items, row 1 gives 3, row 3 gives
    // 1 and row 4 gives 0. The header row gives 4, past the newest item, so the pane is left
    // alone.
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("item"); // -1: the pane keeps its page
    QTest::newRow("row 1 is the newest") << 3 << 1 << 3;
    QTest::newRow("row 3 is item 1") << 3 << 3 << 1;
    QTest::newRow("header row") << 3 << 0 << -1;
    QTest::newRow("header with no items") << 0 << 0 << -1;
    QTest::newRow("below the list") << 3 << 4 << 0; // item 0 exists: an empty page
    QTest::newRow("far outside") << 3 << 40000 << -1;
}

void CommandsTest::rowHandlerMapsRowsToItems()
{
    QFETCH(int, items);
    QFETCH(int, row);
    QFETCH(int, item);
    Rig r;
    r.startUp(items);
    // A text no page has, so a pane that was not written can be told from one that was written
    // again.
    r.shell.detail = "unchanged";
    r.controller.MSFlexGrid1_Click(row);
    if (item < 0)
        QCOMPARE(r.shell.detail, QString("unchanged"));
    else
        QCOMPARE(r.shell.detail, *ItemPage(r.controller.feed().table(), item, PageVariant::List));
}

void CommandsTest::rowHandlerBeforeAnyDocument()
{
    Rig r;
    // The startup fetch failed, so there is no table; neither a row click nor the open command may
    // replace the placeholder.
    r.startUp(FetchOutcome::Failed("Connection refused"));
    r.controller.MSFlexGrid1_Click(1);
    r.controller.Ac_Click();
    QCOMPARE(r.shell.detail, QString(PlaceholderPage));
}

void CommandsTest::trayMessages_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("forward");
    QTest::newRow("left button down") << 513 << true << false;
    QTest::newRow("left double click") << 515 << true << false;
    QTest::newRow("right button down") << 516 << false << true;
    // Includes 514, between the two opening messages, and 517, next to the forwarded one, so a
    // handler that tested a range would fail.
    for (int m : { 0, 512, 514, 517, 518 })
        QTest::addRow("ignored %d", m) << m << false << false;
}

void CommandsTest::trayMessages()
{
    QFETCH(int, message);
    QFETCH(bool, opens);
    QFETCH(bool, forward);
    Rig r;
    r.startUp();
    // Startup leaves the window visible and the pane filled; both are reset so that only the
    // message can bring them back.
    r.shell.windowVisible = false;
    r.shell.detail.clear();
    r.controller.Form_MouseMove(message);
    QCOMPARE(r.shell.windowVisible, opens);
    QCOMPARE(!r.shell.detail.isEmpty(), opens);
    QCOMPARE(r.shell.forwards, forward ? 1 : 0);
}

QTEST_APPLESS_MAIN(CommandsTest)
#include "test_commands.moc"
