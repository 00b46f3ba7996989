// The subcommands that run the program's windows: a fetch wait's CPU, memory
// over many alerts, an alert to look at, the tray click, the popup's memory.
#include "tools/bench/bench.h"

#include <pugixml.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

using namespace std::chrono_literals;

namespace pelkora::bench {

int benchFetchWait(const ExternalFeed &feed)
{
    // Checks every 5 s; the fetch wait is the program's own.
    auto owned = program({ feed.base, QUrl(), { 1000, 5, 2000 }, HttpFetcher::ProgramWait });
    ResidentShell &shell = *owned;
    PopupWatch popup(shell);
    shell.start();
    if (!QTest::qWaitFor([&] { return shell.controller().PollTicks == 1; }, 30000)) {
        std::fputs("the program did not start\n", stderr);
        return 1;
    }
    // The first check finds the counter above 0 and alerts; acknowledge it and
    // measure a later check, which finds the counter unchanged: one fetch.
    if (!QTest::qWaitFor([&] { return popup.shows(); }, 30000)) {
        std::fputs("the first check raised no alert\n", stderr);
        return 1;
    }
    popup.close();
    QTest::qWait(3000); // let the HTML engine settle
    (void)QTest::qWaitFor([&] { return shell.controller().checking(); }, 10000);
    const TreeUsage before = treeUsage(getpid());
    QElapsedTimer t;
    t.start();
    // Sleep in the event loop, not in a polling wait of our own, until the check is over.
    QEventLoop loop;
    QTimer::singleShot(4300, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    if (shell.controller().checking()) {
        std::fputs("the check took longer than its wait\n", stderr);
        return 1;
    }
    const TreeUsage after = treeUsage(getpid());
    const double seconds = t.elapsed() / 1000.0;
    std::printf("fetch wait: %.2f s, CPU %.3f s of the process tree = %.2f %% of one core\n", seconds,
        after.cpuSeconds - before.cpuSeconds, 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds);
    for (const auto &[pid, cpu] : after.cpuByPid)
        std::printf("  pid %d%s: %.3f s\n", int(pid), pid == getpid() ? " (program)" : "",
            cpu - (before.cpuByPid.count(pid) ? before.cpuByPid.at(pid) : 0.0));
    std::printf("  processes that ended meanwhile (the fetch program): %.3f s\n",
        after.endedChildrenSeconds - before.endedChildrenSeconds);
    return 0;
}

namespace {

// The window program's own process among the tree's (by its name), or 0.
pid_t windowProcess(const TreeUsage &usage)
{
    for (const auto &[pid, rss] : usage.rssByPid) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "pelkora-windows")
            return pid;
    }
    return 0;
}

} // namespace

int benchAlerts(ExternalFeed &feed, int count)
{
    // Every fetch waits its whole wait, whenever the answer came: short here,
    // with room for the fetch program to start, so an alert takes under a second.
    auto owned = program({ feed.base, QUrl(), { 20, 5, 50 }, 300ms });
    ResidentShell &shell = *owned;
    PopupWatch popup(shell);
    shell.start();
    auto oneAlert = [&] {
        if (!feed.bump())
            return false;
        if (!QTest::qWaitFor([&] { return popup.shows(); }, 20000))
            return false;
        QTest::qWait(150); // let its page render
        popup.close();
        return QTest::qWaitFor([&] { return shell.timer1().interval() != 0; }, 20000);
    };
    if (!oneAlert())
        return 1;
    // One line every 100 alerts: the whole tree, the resident, the window
    // program's process (the renderers come and go with the views).
    auto report = [&](int alerts) {
        QTest::qWait(1000); // closed views are released a moment later
        const TreeUsage u = treeUsage(getpid());
        const pid_t windows = windowProcess(u);
        std::printf("  after %4d alerts: tree %.1f MiB, resident %.1f MiB, window process %.1f MiB (pid %d)\n", alerts,
            u.rssMiB, u.rssByPid.count(getpid()) ? u.rssByPid.at(getpid()) : 0.0,
            windows ? u.rssByPid.at(windows) : 0.0, int(windows));
        std::fflush(stdout);
        return u;
    };
    report(1);
    std::vector<std::pair<int, TreeUsage>> marks;
    for (int i = 2; i <= count; ++i) {
        if (!oneAlert()) {
            std::fprintf(stderr, "alert %d did not come\n", i);
            return 1;
        }
        if (i % 100 == 0)
            marks.emplace_back(i, report(i));
    }
    // Growth after the first 100, when the engine's caches have filled.
    if (marks.size() >= 2) {
        const auto &[from, a] = marks.front();
        const auto &[to, b] = marks.back();
        const pid_t wa = windowProcess(a), wb = windowProcess(b);
        const double per100 = 100.0 / (to - from);
        std::printf("growth per 100 alerts from %d to %d: tree %+.2f MiB, resident %+.2f MiB, window process %+.2f MiB%s\n",
            from, to, (b.rssMiB - a.rssMiB) * per100,
            (b.rssByPid.at(getpid()) - a.rssByPid.at(getpid())) * per100,
            wa && wa == wb ? (b.rssByPid.at(wb) - a.rssByPid.at(wa)) * per100 : 0.0,
            wa && wa == wb ? "" : " (the window process was restarted between)");
    }
    return 0;
}

// The program with a check every 5 s, left alone for a while: to look at an
// alert without waiting five minutes for the first check.
int showAlert(const QString &base, int seconds, bool about)
{
    auto owned = program({ base, QUrl(), { 1000, 5, 2000 }, HttpFetcher::ProgramWait });
    ResidentShell &shell = *owned;
    PopupWatch popup(shell);
    shell.start();
    if (about) {
        // Everything on screen at once, for screenshots: the alert, then the
        // about box; said on stdout once both are.
        bool aboutExposed = false;
        QObject::connect(&shell, &ResidentShell::windowExposed, [&](int w) {
            if (w == int(link::Window::About))
                aboutExposed = true;
        });
        if (QTest::qWaitFor([&] { return popup.shows(); }, seconds * 1000)) {
            shell.About_Click();
            if (QTest::qWaitFor([&] { return aboutExposed && popup.shows(); }, seconds * 1000)) {
                std::printf("on screen\n");
                std::fflush(stdout);
            }
        }
    }
    QTest::qWait(seconds * 1000);
    return 0;
}

// From a tray click with everything hidden to the news window on screen
// (mapped: its first expose) and to its pane painted (the page's text in the
// screen's pixels where the pane is).
int benchTrayClick(const QString &base)
{
    auto owned = program({ base, QUrl(), { 60000, 5, 2000 }, HttpFetcher::ProgramWait });
    ResidentShell &shell = *owned;
    QElapsedTimer clock;
    qint64 mappedAt = -1;
    QObject::connect(&shell, &ResidentShell::windowExposed, [&](int w) {
        if (w == int(link::Window::News) && mappedAt < 0)
            mappedAt = clock.nsecsElapsed();
    });
    shell.start();
    auto stopped = [&] { return shell.windows().state() == link::WindowLink::State::Stopped; };
    if (!QTest::qWaitFor([&] { return shell.controller().PollTicks == 1 && trayWindow(); }, 30000)) {
        std::fputs("the program did not start\n", stderr);
        return 1;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    // The pane's place: the window is centred, the pane its lower part.
    const QSize window(462, 271);
    const QRect pane(screen->geometry().center().x() - window.width() / 2 + 10,
        screen->geometry().center().y() - window.height() / 2 + 160, 400, 90);
    auto painted = [&] {
        const QImage shot = screen->grabWindow(0, pane.x(), pane.y(), pane.width(), pane.height()).toImage();
        int dark = 0, light = 0, all = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2, ++all) {
                const int gray = qGray(shot.pixel(x, y));
                dark += gray < 100;
                light += gray > 200;
            }
        // Dark text on a light page: not an empty pane, not the desktop behind.
        return dark > 20 && light > all / 2;
    };
    std::vector<double> mapped, paint;
    for (int i = 0; i < 10; ++i) {
        shell.hideNewsWindow();
        if (!QTest::qWaitFor(stopped, 10000) || !QTest::qWaitFor([&] { return !painted(); }, 5000)) {
            std::fputs("the window process did not end\n", stderr);
            return 1;
        }
        QTest::qWait(1500);
        mappedAt = -1;
        clock.start();
        QTest::mouseClick(trayWindow(), Qt::LeftButton);
        qint64 paintedAt = -1;
        while (clock.elapsed() < 20000 && paintedAt < 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (mappedAt >= 0 && painted())
                paintedAt = clock.nsecsElapsed();
        }
        if (paintedAt < 0) {
            std::fputs("the news window was not painted\n", stderr);
            return 1;
        }
        mapped.push_back(mappedAt / 1e9);
        paint.push_back(paintedAt / 1e9);
        std::printf("  click %2d: mapped %.3f s, painted %.3f s\n", i + 1, mapped.back(), paint.back());
    }
    std::printf("tray click to news window mapped: median %.3f s; to its page painted: median %.3f s (10 clicks)\n",
        median(mapped), median(paint));
    return 0;
}

// The alert's popup on screen with the news window hidden, and the same
// program hidden again, measured as trees of this process.
int benchPopupMemory(ExternalFeed &feed)
{
    auto owned = program({ feed.base, QUrl(), { 1000, 5, 2000 }, HttpFetcher::ProgramWait });
    ResidentShell &shell = *owned;
    PopupWatch popup(shell);
    shell.start();
    if (!QTest::qWaitFor([&] { return shell.controller().PollTicks == 1; }, 30000))
        return 1;
    // The first check finds the counter above 0: the popup shows. Hide the
    // news window first, so that the popup is all there is.
    shell.hideNewsWindow();
    if (!feed.bump() || !QTest::qWaitFor([&] { return popup.shows(); }, 30000)) {
        std::fputs("no alert\n", stderr);
        return 1;
    }
    QTest::qWait(5000);
    printMemory("popup shown, news window hidden:", treeMemory(getpid()));
    popup.close();
    return 0;
}

} // namespace pelkora::bench
