// The real window program through a long run of random events, and on a
// Wayland session.
#include "tests/windowprocesstest.h"

// The real two programs through a few hundred random events; afterwards the
// resident still runs, the next alert shows its popup and the checks go on.
void WindowProcessTest::chaosLeavesTheAlertsWorking()
{
    const quint32 seed = qEnvironmentVariableIsSet("PELKORA_CHAOS_SEED")
        ? quint32(qEnvironmentVariableIntValue("PELKORA_CHAOS_SEED"))
        : QRandomGenerator::system()->generate();
    const int rounds = qEnvironmentVariableIsSet("PELKORA_CHAOS_ROUNDS")
        ? qEnvironmentVariableIntValue("PELKORA_CHAOS_ROUNDS")
        : 300;
    qInfo("chaos: %d rounds, seed %u (PELKORA_CHAOS_SEED=%u repeats it)", rounds, seed, seed);
    QRandomGenerator random(seed);
    FeedServer server;
    server.setNews(newsXml(3));
    ChildProgram program(server, 300ms);
    ResidentShell &shell = program.shell;
    int &exposed = program.exposed;
    QList<qint64> stopped;
    int counter = 0;
    shell.start();
    const char *names[] = { "kill", "stop", "resume", "open", "alert", "close popup", "hide", "about" };
    QMap<QString, int> done;
    for (int round = 0; round < rounds; ++round) {
        const int event = int(random.bounded(8u));
        const qint64 pid = shell.windows().pid();
        switch (event) {
        case 0:
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            break;
        case 1:
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), SIGSTOP) == 0)
                stopped << pid;
            break;
        case 2:
            for (qint64 p : std::exchange(stopped, {}))
                ::kill(static_cast<pid_t>(p), SIGCONT);
            break;
        case 3:
            shell.controller().Ac_Click();
            break;
        case 4:
            server.setNews(newsXml(3 + ++counter));
            server.setCounter(counter);
            break;
        case 5:
            shell.closePopup();
            break;
        case 6:
            shell.hideNewsWindow();
            break;
        case 7:
            shell.About_Click();
            break;
        }
        ++done[QLatin1String(names[event])];
        QTest::qWait(int(random.bounded(250u))); // events come at any moment
    }
    for (qint64 p : std::exchange(stopped, {}))
        ::kill(static_cast<pid_t>(p), SIGCONT);
    QStringList counts;
    for (auto it = done.cbegin(); it != done.cend(); ++it)
        counts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    qInfo("chaos events: %s", qPrintable(counts.join(", ")));

    // Quiet again: the popup of whatever alert is unread shows, and once it
    // is closed the next change raises the next alert.
    QVERIFY(shell.tray()->installed());
    shell.hideNewsWindow();
    const bool quiet = QTest::qWaitFor(
        [&] {
            shell.closePopup(); // a check still under way may raise one more
            // Polling (the read flag is 0 after an open command while polling).
            return shell.timer1().interval() > 0 && shell.timer2().interval() == 0 && !shell.popupVisible();
        },
        2 * Slow);
    QVERIFY2(quiet,
        qPrintable(QStringLiteral("read flag %1, poll %2, blink %3, popup %4, link %5")
                       .arg(shell.controller().OkunduBilgisi)
                       .arg(shell.timer1().interval())
                       .arg(shell.timer2().interval())
                       .arg(shell.popupVisible())
                       .arg(int(shell.windows().state()))));
    exposed = 0;
    const qint64 accepted = shell.controller().LastChangeStatus;
    server.setNews(newsXml(3 + ++counter + 1));
    server.setCounter(counter + 1000);
    QTRY_VERIFY_WITH_TIMEOUT(shell.controller().LastChangeStatus > accepted || shell.timer2().interval() > 0, 2 * Slow);
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::Popup), link::WindowLink::Timings().hungMs + 2 * Slow);
    // As the window process says (a process left over from the chaos may
    // still be ended as hung and its windows shown again by the next).
    std::optional<link::WindowsDescription> shown;
    const bool popupShown = QTest::qWaitFor(
        [&] {
            shown = describe(shell);
            return shown && (shown->windows & int(link::Window::Popup));
        },
        link::WindowLink::Timings().hungMs + 2 * Slow);
    QVERIFY2(popupShown,
        qPrintable(QStringLiteral("windows %1, popup %2, link %3, blink %4")
                       .arg(shown ? shown->windows : -1)
                       .arg(shell.popupVisible())
                       .arg(int(shell.windows().state()))
                       .arg(shell.timer2().interval())));
    QCOMPARE(shown->popupPage, shell.controller().AlertPage);
    closingThePopupAcknowledges(shell, server);
}

// A Wayland session with XWayland beside it and no platform of the user's:
// the windows go to the X server, where they can be placed (a real
// compositor, weston's headless one, stands for the session).
void WindowProcessTest::windowsAreX11WindowsOnAWaylandSession()
{
    if (QStandardPaths::findExecutable("weston").isEmpty())
        QSKIP("needs weston");
    const QString socket = QStringLiteral("wayland-pelkora-%1").arg(QCoreApplication::applicationPid());
    QProcess weston;
    weston.setProcessChannelMode(QProcess::ForwardedChannels);
    weston.start("weston", { "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0" });
    QVERIFY(weston.waitForStarted());
    auto stop = qScopeGuard([&] {
        weston.kill();
        weston.waitForFinished();
    });
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime + "/" + socket), Slow);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
    qunsetenv("QT_QPA_PLATFORM"); // for the window process started below
    auto restore = qScopeGuard([&] {
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", platform);
    });
    FeedServer server;
    server.setNews(newsXml(3));
    ChildProgram program(server);
    ResidentShell &shell = program.shell;
    int &exposed = program.exposed;
    shell.start();
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::News), Slow);
    // On the X server, by its title, as a user's tools find it.
    QProcess search;
    search.start("xdotool", { "search", "--onlyvisible", "--name", "^PELKORA$" });
    QVERIFY(search.waitForFinished(10000));
    QVERIFY2(!search.readAllStandardOutput().trimmed().isEmpty(), "the news window is not an X11 window");
}
