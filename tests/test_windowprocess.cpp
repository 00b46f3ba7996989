// The real window program as a child of the resident one: killed, it takes
// nothing with it; the resident one killed, it goes too.
#include "feed/pagereading.h"
#include "tests/windowprocesstest.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

void WindowProcessTest::initTestCase()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("no tray host on this display: run through tests/run-in-x.sh (Xvfb and trayer)");
}

void WindowProcessTest::killedWindowProcessTakesNothingWithIt()
{
    FeedServer server;
    server.setNews(newsXml(3));
    ChildProgram program(server);
    ResidentShell &shell = program.shell;
    int &exposed = program.exposed;
    shell.start();
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::News), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(TrayWindow(), Slow);
    const auto before = describe(shell);
    QVERIFY(before);
    QCOMPARE(before->windows, int(link::Window::News));
    QCOMPARE(before->page, *ItemPage(shell.controller().feed().table(), 3, PageVariant::List));
    QCOMPARE(before->cells.mid(0, 4),
        QStringList({ IsolatedText("Duyuru 3"), IsolatedText("Bölüm"), IsolatedText("???"), "" }));

    // Killed while the news window shows: the tray, the polling and the state
    // stay, and a new window process shows the news window again by itself.
    const qint64 first = shell.windows().pid();
    QVERIFY(first > 0);
    exposed = 0;
    QCOMPARE(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(shell.windows().pid() != first, Slow);
    QVERIFY(shell.tray()->icon().isVisible());
    QVERIFY(TrayWindow());
    QCOMPARE(shell.timer1().interval(), 100);
    const int checks = server.statusRequests.load();
    QTRY_VERIFY_WITH_TIMEOUT(server.statusRequests.load() > checks + 1, Slow); // still checking
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::News), Slow);
    const auto again = describe(shell);
    QVERIFY(again);
    QCOMPARE(again->windows, before->windows);
    QCOMPARE(again->currentRow, before->currentRow);
    QCOMPARE(again->page, before->page);
    QCOMPARE(again->cells, before->cells);
    QCOMPARE(again->scroll, before->scroll);

    // Hidden, then killed: the next check still raises its alert, in a fresh
    // window process, and the hidden window stays hidden.
    shell.hideNewsWindow();
    QTRY_COMPARE_WITH_TIMEOUT(shell.windows().state(), link::WindowLink::State::Stopped, Slow);
    exposed = 0;
    server.setNews(newsXml(4));
    server.setCounter(1);
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::Popup), Slow);
    const qint64 second = shell.windows().pid();
    QCOMPARE(::kill(static_cast<pid_t>(second), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(shell.windows().pid() != second && shell.windows().isConnected(), Slow);
    QCOMPARE(shell.controller().LastChangeStatus, qint64(1));
    const auto alert = describe(shell);
    QVERIFY(alert);
    QCOMPARE(alert->windows, int(link::Window::Popup));
    QCOMPARE(alert->popupPage, shell.controller().AlertPage);
    QCOMPARE(alert->cells.mid(0, 1), QStringList({ IsolatedText("Duyuru 4") }));
}

void WindowProcessTest::popupOutlivesItsWindowProcess_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("openCommand");
    QTest::newRow("killed after the open command") << int(SIGKILL) << true;
    QTest::newRow("killed while blinking") << int(SIGKILL) << false;
    QTest::newRow("stopped (hung) after the open command") << int(SIGSTOP) << true;
}

void WindowProcessTest::popupOutlivesItsWindowProcess()
{
    QFETCH(int, signal);
    QFETCH(bool, openCommand);
    FeedServer server;
    server.setNews(newsXml(3));
    server.setCounter(1); // the first check raises an alert
    ChildProgram program(server);
    ResidentShell &shell = program.shell;
    int &exposed = program.exposed;
    shell.start();
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::Popup), Slow);
    if (openCommand) {
        MenuAction(shell, "Ac")->trigger(); // the blinking stops, the popup stays
        QCOMPARE(shell.timer2().interval(), 0);
    }
    const qint64 first = shell.windows().pid();
    exposed = 0;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(static_cast<pid_t>(first), signal), 0);
    // A hung one is noticed and ended within the watchdog's bound, plus the
    // new process's start and the hold-back after an early death.
    QTRY_VERIFY_WITH_TIMEOUT(
        exposed & int(link::Window::Popup), link::WindowLink::Timings().hungMs + link::WindowLink::Timings().pingMs + Slow);
    QVERIFY(shell.windows().pid() != first);
    QVERIFY(!Alive(first));
    qInfo("popup back from a new window process after %lld ms", static_cast<long long>(clock.elapsed()));
    const auto shown = describe(shell);
    QVERIFY(shown);
    QVERIFY(shown->windows & int(link::Window::Popup));
    QCOMPARE(shown->popupPage, shell.controller().AlertPage);
    closingThePopupAcknowledges(shell, server);
}

// A page that stops the window process each time it is shown (here the
// test stops it, as a detail too big to lay out would): after the second
// end as hung the popup comes back with the page's text alone, and it can
// be closed, and the checks go on.
void WindowProcessTest::pageThatStopsTheWindowsTwiceShowsAsText()
{
    FeedServer server;
    server.setNews(newsXml(3));
    server.setCounter(1);
    ChildProgram program(server);
    ResidentShell &shell = program.shell;
    int &exposed = program.exposed;
    shell.start();
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::Popup), Slow);
    const QString page = shell.controller().AlertPage;
    for (int stops = 1; stops <= 2; ++stops) {
        const auto shown = describe(shell);
        QVERIFY(shown);
        QCOMPARE(shown->popupPage, page); // once stopped, it may have been from outside
        const qint64 pid = shell.windows().pid();
        exposed = 0;
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            exposed & int(link::Window::Popup), link::WindowLink::Timings().hungMs + link::WindowLink::Timings().pingMs + Slow);
        QVERIFY(!Alive(pid));
    }
    const auto shown = describe(shell);
    QVERIFY(shown);
    QVERIFY(shown->windows & int(link::Window::Popup));
    QCOMPARE(shown->popupPage, PlainPage(page));
    QCOMPARE(shell.controller().AlertPage, page); // what the program holds is unchanged
    closingThePopupAcknowledges(shell, server);
}

// The real program, its windows up and its startup fetch made: the
// transfers ran in the fetch program, and the resident maps no HTTP or TLS
// library of its own; neither program loads an image plugin (their pictures
// are PNG, which Qt reads itself).
void WindowProcessTest::programsMapOnlyWhatTheyUse()
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromUtf8(PELKORA_PROGRAM));
    QVERIFY(program.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return DescendantRunning(program.processId(), "--type=renderer"); }, Slow));
    const auto mappedBy = [](qint64 pid) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    };
    const QByteArray resident = mappedBy(program.processId());
    QVERIFY(resident.contains("libQt6Core")); // the right process, read in full
    for (const char *library :
        { "libcurl", "libgnutls", "libssl.", "libnghttp2", "libssh", "libldap", "librtmp", "/imageformats/", "libpugixml" })
        QVERIFY2(!resident.contains(library), library);
    const QByteArray windows = mappedBy(DescendantRunning(program.processId(), "--link"));
    QVERIFY(windows.contains("libQt6WebEngineCore"));
    QVERIFY2(!windows.contains("/imageformats/"), "an image plugin in the window program");
    program.kill();
    program.waitForFinished(5000);
}

void WindowProcessTest::killedResidentLeavesNoWindowProcess()
{
    // The real program; the feed server may be missing, its window shows anyway.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromUtf8(PELKORA_PROGRAM));
    QVERIFY(program.waitForStarted());
    // The window process and its HTML engine, down to a renderer.
    QVERIFY(QTest::qWaitFor([&] { return DescendantRunning(program.processId(), "--type=renderer"); }, Slow));
    const QList<qint64> tree = ProcessTree(program.processId());
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGKILL), 0);
    QVERIFY(program.waitForFinished(5000));
    QStringList left;
    const auto allGone = [&] {
        left.clear();
        for (qint64 pid : tree.mid(1))
            if (Alive(pid))
                left << QString::number(pid);
        return left.isEmpty();
    };
    // Gone at all is the point; how soon depends on the machine (the
    // engine's renderers notice their browser's end themselves).
    QVERIFY2(QTest::qWaitFor(allGone, Slow), qPrintable("still running: " + left.join(' ')));
}

void WindowProcessTest::stoppedBeforeHelloIsEndedAsHung()
{
    FeedServer server;
    server.setNews(newsXml(3));
    ChildProgram program(server);
    ResidentShell &shell = program.shell;
    int &exposed = program.exposed;
    // Told apart from a slow start by its progress, not by the long start deadline.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("made no progress .* while starting"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ended unexpectedly"));
    shell.start();
    const qint64 first = shell.windows().pid();
    QVERIFY(first > 0);
    QCOMPARE(shell.windows().state(), link::WindowLink::State::Starting);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(static_cast<pid_t>(first), SIGSTOP), 0);
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::News), link::WindowLink::Timings().hungMs + 2 * Slow);
    QVERIFY(shell.windows().pid() != first);
    QVERIFY(!Alive(first));
    qInfo("news window from a new window process %lld ms after the first stopped before its hello",
        static_cast<long long>(clock.elapsed()));
}

void WindowProcessTest::missingWindowProgramEndsTheProgram()
{
    FeedServer server;
    server.setNews(newsXml(3));
    ChildProgram program(server, 700ms, QStringLiteral("/nonexistent/pelkora-windows"));
    ResidentShell &shell = program.shell;
    QSignalSpy ended(&shell, &ResidentShell::ended);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot start"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("window program is gone"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ending, since no window can be shown"));
    shell.start();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, Slow);
    QVERIFY(!shell.tray()->installed());
    QCOMPARE(shell.controller().ExitRequested, qint16(-1));
}

// Where starting the window program costs much (Windows), it stays a while
// once no window shows: the next window, an alert's popup too, shows from
// the same process; Kapat does not wait for it; the while over, it ends.
void WindowProcessTest::idleWindowProcessIsKeptWhileWarm()
{
    FeedServer server;
    server.setNews(newsXml(3));
    {
        ChildProgram program(server, 700ms, QString::fromUtf8(PELKORA_WINDOWS_PROGRAM), 10min);
        ResidentShell &shell = program.shell;
        int &exposed = program.exposed;
        QSignalSpy ended(&shell, &ResidentShell::ended);
        shell.start();
        QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::News), Slow);
        const qint64 pid = shell.windows().pid();
        shell.hideNewsWindow();
        const auto hidden = describe(shell); // answered after the hiding was applied
        QVERIFY(hidden);
        QCOMPARE(hidden->windows, 0);
        QCOMPARE(shell.windows().pid(), pid);
        exposed = 0;
        shell.showNewsWindow();
        QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::News), Slow);
        QCOMPARE(shell.windows().pid(), pid);
        shell.hideNewsWindow();
        exposed = 0;
        server.setNews(newsXml(4));
        server.setCounter(1);
        QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::Popup), Slow);
        QCOMPARE(shell.windows().pid(), pid);
        shell.controller().Kapat_Click();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, Slow);
        QTRY_COMPARE_WITH_TIMEOUT(shell.windows().state(), link::WindowLink::State::Stopped, Slow);
    }
    ChildProgram program(server, 700ms, QString::fromUtf8(PELKORA_WINDOWS_PROGRAM), 300ms);
    ResidentShell &shell = program.shell;
    shell.start();
    QTRY_VERIFY_WITH_TIMEOUT(program.exposed & int(link::Window::News), Slow);
    shell.hideNewsWindow();
    QTRY_COMPARE_WITH_TIMEOUT(shell.windows().state(), link::WindowLink::State::Stopped, Slow);
}

int main(int argc, char **argv)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    WindowProcessTest test;
    return QTest::qExec(&test, argc, argv);
}


namespace {

// The X windows of a program's popup: any it has made, or only the one its
// window manager has (and so draws a close box for).
QList<qulonglong> PopupWindows(qint64 pid, bool managed)
{
    QProcess p;
    if (managed)
        p.start("wmctrl", { "-l", "-p" });
    else
        p.start("xdotool", { "search", "--all", "--pid", QString::number(pid), "--name", "^Haber Var !$" });
    if (!p.waitForFinished(10000))
        return {};
    QList<qulonglong> found;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (!managed && !f.value(0).isEmpty())
            found << f[0].toULongLong();
        else if (managed && f.size() >= 5 && f[2].toLongLong() == pid && line.endsWith("Haber Var !"))
            found << f[0].toULongLong(nullptr, 16);
    }
    return found;
}

// What a window manager sends when the person clicks a close box.
void SendDeleteWindow(qulonglong window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *r
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    };
    xcb_client_message_event_t e {};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(window);
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
    xcb_flush(c);
}

} // namespace

void WindowProcessTest::closeAfterAKillAcknowledges_data()
{
    QTest::addColumn<bool>("managed"); // sent once the manager has it, or as soon as it exists
    QTest::addColumn<int>("afterMs");
    QTest::newRow("as soon as it exists") << false << 0;
    for (int ms : { 0, 100, 300, 1000, 2000 })
        QTest::addRow("%d ms after it is managed", ms) << true << ms;
}

// The person closes the popup (its close box, through the window manager)
// at any moment after a new window process has put it back: it closes and
// the alert is acknowledged, every time, with every core busy too.
void WindowProcessTest::closeAfterAKillAcknowledges()
{
    QFETCH(bool, managed);
    QFETCH(int, afterMs);
    FeedServer server;
    server.setNews(newsXml(3));
    server.setCounter(1);
    ChildProgram program(server);
    ResidentShell &shell = program.shell;
    shell.start();
    QTRY_VERIFY_WITH_TIMEOUT(program.exposed & int(link::Window::Popup), Slow);
    MenuAction(shell, "Ac")->trigger();
    const qint64 first = shell.windows().pid();
    QCOMPARE(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(shell.windows().pid() != first && shell.windows().pid() > 0, Slow);
    const qint64 second = shell.windows().pid();
    QList<qulonglong> popup;
    QTRY_VERIFY_WITH_TIMEOUT(!(popup = PopupWindows(second, managed)).isEmpty(), Slow);
    if (afterMs)
        QTest::qWait(afterMs); // the moment of the close is what this table varies
    if (managed)
        QCOMPARE(QProcess::execute("wmctrl", { "-i", "-c", QString::number(popup.first()) }), 0);
    else
        for (qulonglong w : popup)
            SendDeleteWindow(w);
    QTRY_COMPARE_WITH_TIMEOUT(shell.controller().OkunduBilgisi, qint16(1), Slow);
    QVERIFY(!shell.popupVisible());
    QCOMPARE(shell.windows().pid(), second);
    QTRY_VERIFY_WITH_TIMEOUT(PopupWindows(second, true).isEmpty(), Slow);
    const int checks = server.statusRequests.load();
    QTRY_VERIFY_WITH_TIMEOUT(server.statusRequests.load() > checks, Slow);
}

// The whole program paused (a debugger, a frozen session) for longer than
// the watchdog's bound: on resume its window process is asked, not ended.
void WindowProcessTest::pausedWholeProgramKeepsItsWindowProcess()
{
    FeedServer server;
    server.setNews(newsXml(3));
    ChildProgram program(server);
    ResidentShell &shell = program.shell;
    shell.start();
    QTRY_VERIFY_WITH_TIMEOUT(program.exposed & int(link::Window::News), Slow);
    const qint64 windows = shell.windows().pid();
    QSignalSpy hung(&shell.windows(), &link::WindowLink::hung);
    QSignalSpy stopped(&shell.windows(), &link::WindowLink::stopped);
    QTemporaryDir dir;
    const QString resumed = dir.filePath("resumed");
    const int pauseS = (link::WindowLink::Timings().hungMs + 3 * link::WindowLink::Timings().pingMs) / 1000;
    // Another process stops both and lets them go on; this one notices
    // only that it went on.
    QVERIFY(QProcess::startDetached("sh",
        { "-c",
            QString("kill -STOP %1 %2; sleep %3; kill -CONT %2 %1; touch '%4'")
                .arg(QCoreApplication::applicationPid())
                .arg(windows)
                .arg(pauseS)
                .arg(resumed) }));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(resumed), pauseS * 1000 + Slow);
    // Every timer that came due meanwhile has run by the time a round trip
    // to the window process is back; so have the next two pings.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(describe(shell));
        QTest::qWait(link::WindowLink::Timings().pingMs); // a ping's interval: what the watchdog judges by
    }
    QCOMPARE(shell.windows().pid(), windows);
    QCOMPARE(hung.count(), 0);
    QCOMPARE(stopped.count(), 0);
}
