// pelkora-bench: figures for the README's performance section.
//   pelkora-bench read             reading time per item, indexed vs literal path search
//   pelkora-bench fetchwait URL    CPU of the program over one fetch wait (needs a display)
//   pelkora-bench alerts N URL F   RSS of the process tree over N alerts (needs a display)
//   pelkora-bench show URL S       the program checking every 5 s, for S seconds
//   pelkora-bench memory PID...    PSS and own memory of the process trees
//   pelkora-bench popup URL F      memory with the popup shown, the news window hidden
//   pelkora-bench trayclick URL    tray click to news window mapped and painted, 10 times
// URL is a demo feed server run separately; for alerts it serves the news file F.
#include "feed/newsdocument.h"
#include "resident/desktopshell.h"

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

using namespace pelkora;
using namespace std::chrono_literals;

namespace {

// The real program: the resident part here, the window program as its child.
std::unique_ptr<DesktopShell> program(ShellOptions options)
{
    return std::make_unique<DesktopShell>(std::move(options),
        [] { return std::make_unique<link::ChildWindowProcess>(QString::fromUtf8(PELKORA_WINDOWS_PROGRAM)); });
}

// Whether the popup is on screen: shown by the program and exposed by the window process.
struct PopupWatch {
    explicit PopupWatch(DesktopShell &shell) : shell_(shell)
    {
        QObject::connect(&shell, &DesktopShell::windowExposed, [this](int w) {
            if (w == int(link::Window::Popup))
                exposed_ = true;
        });
    }
    bool shows() const { return exposed_ && shell_.popupVisible(); }
    void close()
    {
        exposed_ = false;
        shell_.closePopup();
    }

private:
    DesktopShell &shell_;
    bool exposed_ = false;
};

QByteArray generate(int items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Values>\n<KonuSayisi>" + QByteArray::number(items)
        + "</KonuSayisi>\n";
    for (int n = 1; n <= items; ++n) {
        const QByteArray num = QByteArray::number(n);
        xml += "<KonuSira" + num + "><KonuPath>http://oda.example/duyuru/" + num + "</KonuPath><KonuBaslik>Duyuru "
            + num
            + " başlığı</KonuBaslik><KonuBolum>Duyuru</KonuBolum><KonuTarih>18.12.2026</KonuTarih>"
              "<KonuDetay>&lt;p&gt;Duyurunun ayrıntısı, birkaç cümlelik bir metin.&lt;/p&gt;</KonuDetay></KonuSira"
            + num + ">\n";
    }
    return xml + "</Values>\n";
}

// The literal way: one document-wide path search per item, then one per field.
std::size_t readLiterally(const QByteArray &body)
{
    pugi::xml_document doc;
    doc.load_buffer(body.constData(), body.size());
    const pugi::xml_node values = doc.select_node("Values").node();
    const int count = values.select_node("KonuSayisi").node().text().as_int();
    std::size_t chars = 0;
    for (int n = 1; n <= count; ++n) {
        const pugi::xml_node item = doc.select_node((".//KonuSira" + std::to_string(n)).c_str()).node();
        for (const char *f : { "KonuPath", "KonuBaslik", "KonuBolum", "KonuTarih", "KonuDetay" }) {
            const pugi::xpath_node field = item.select_node((std::string(".//") + f).c_str());
            chars += field ? pugi::xpath_query("string(.)").evaluate_string(field).size() : 3;
        }
    }
    return chars;
}

template <typename F> double microsPerItem(int items, F &&read)
{
    QElapsedTimer t;
    int reps = 0;
    t.start();
    do {
        read();
        ++reps;
    } while (t.elapsed() < 300 && reps < 1000);
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / reps / items;
}

int benchRead()
{
    std::printf("%8s  %16s  %16s  %8s\n", "items", "indexed us/item", "literal us/item", "ratio");
    for (int items : { 100, 1000, 10000 }) {
        const QByteArray body = generate(items);
        const double indexed = microsPerItem(items, [&] {
            if (!ReadNewsDocument(body).document)
                std::abort();
        });
        const double literal = microsPerItem(items, [&] { readLiterally(body); });
        std::printf("%8d  %16.2f  %16.2f  %8.1f\n", items, indexed, literal, literal / indexed);
    }
    return 0;
}

// CPU seconds and RSS of this process and all its descendants.
struct TreeUsage {
    double cpuSeconds = 0;
    double rssMiB = 0;
    std::map<pid_t, double> rssByPid;
    std::map<pid_t, double> cpuByPid;
};

TreeUsage treeUsage(pid_t root)
{
    TreeUsage u;
    std::vector<pid_t> todo { root };
    const long page = sysconf(_SC_PAGESIZE);
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        const double rss = f.value(21).toDouble() * page / (1024.0 * 1024.0);
        u.rssMiB += rss;
        u.rssByPid[pid] = rss;
        // All threads, finished ones included; our own process to the microsecond.
        double cpu = (f.value(11).toDouble() + f.value(12).toDouble()) / tick;
        if (pid == getpid()) {
            rusage ru {};
            getrusage(RUSAGE_SELF, &ru);
            cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        }
        u.cpuSeconds += cpu;
        u.cpuByPid[pid] = cpu;
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &c : children.readAll().split(' '))
                if (c.trimmed().toInt() > 0)
                    todo.push_back(c.trimmed().toInt());
    }
    return u;
}

std::vector<pid_t> treePids(pid_t root)
{
    std::vector<pid_t> all { root };
    for (std::size_t i = 0; i < all.size(); ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(all[i]));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &c : children.readAll().split(' '))
                if (c.trimmed().toInt() > 0)
                    all.push_back(c.trimmed().toInt());
    }
    return all;
}

// Memory of a process tree: the sum of the processes' PSS, and "own", every
// physical page any of them maps counted once (from pagemap; needs root),
// which other programs sharing the same libraries do not blur.
struct TreeMemory {
    double pssMiB = 0;
    double ownMiB = -1;
    int processes = 0;
};

TreeMemory treeMemory(pid_t root)
{
    TreeMemory m;
    std::unordered_set<quint64> frames;
    bool framesKnown = true;
    const long page = sysconf(_SC_PAGESIZE);
    for (pid_t pid : treePids(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        ++m.processes;
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                m.pssMiB += line.simplified().split(' ').value(1).toDouble() / 1024.0;
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(pid));
        if (!maps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly)) {
            framesKnown = false;
            continue;
        }
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QList<QByteArray> range = line.split(' ').value(0).split('-');
            if (range.size() != 2)
                continue;
            const quint64 from = range[0].toULongLong(nullptr, 16) / page;
            const quint64 to = range[1].toULongLong(nullptr, 16) / page;
            if (to <= from || !pagemap.seek(from * 8))
                continue;
            const QByteArray entries = pagemap.read((to - from) * 8);
            for (qsizetype i = 0; i + 8 <= entries.size(); i += 8) {
                quint64 e;
                std::memcpy(&e, entries.constData() + i, 8);
                if (e >> 63) // present in memory
                    frames.insert(e & ((1ULL << 55) - 1));
            }
        }
    }
    // Without root every frame number reads as 0.
    if (framesKnown && !(frames.size() == 1 && frames.count(0)))
        m.ownMiB = frames.size() * double(page) / (1024.0 * 1024.0);
    return m;
}

void printMemory(const char *what, const TreeMemory &m)
{
    if (m.ownMiB >= 0)
        std::printf("%-44s PSS %6.1f MB   own %6.1f MB   %d processes\n", what, m.pssMiB * 1.048576,
            m.ownMiB * 1.048576, m.processes);
    else
        std::printf("%-44s PSS %6.1f MB   (own needs root)   %d processes\n", what, m.pssMiB * 1.048576, m.processes);
}

QWidget *trayWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" && w->isVisible())
            return w;
    return nullptr;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The demo feed server, run by the caller as a separate process so that its
// threads do not count as the program's, serving a news file of ours: each
// rewrite of the file raises its change counter.
struct ExternalFeed {
    QString base;
    QString newsFile;
    int version = 0;
    bool bump()
    {
        QFile f(newsFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(generate(5) + "<!-- " + QByteArray::number(++version) + " -->\n");
        return true;
    }
};

int benchFetchWait(const ExternalFeed &feed)
{
    // Checks every 5 s; the fetch wait is the program's own.
    auto owned = program({ feed.base, QUrl(), { 1000, 5, 2000 }, HttpFetcher::ProgramWait });
    DesktopShell &shell = *owned;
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
    return 0;
}

int benchAlerts(ExternalFeed &feed, int count)
{
    auto owned = program({ feed.base, QUrl(), { 20, 5, 50 }, 50ms });
    DesktopShell &shell = *owned;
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
    const TreeUsage first = treeUsage(getpid());
    for (int i = 1; i < 50; ++i) // warm up: the HTML engine's caches fill over the first alerts
        if (!oneAlert())
            return 1;
    QTest::qWait(1000);
    const TreeUsage before = treeUsage(getpid());
    std::printf("RSS of the process tree: %.1f MiB after the first alert, %.1f MiB after 50 (warm-up)\n", first.rssMiB,
        before.rssMiB);
    for (int i = 0; i < count; ++i) {
        if (!oneAlert()) {
            std::fprintf(stderr, "alert %d did not come\n", i + 1);
            return 1;
        }
        if ((i + 1) % 25 == 0) {
            QTest::qWait(1000); // closed views are released a moment later
            std::printf("  after %3d alerts: %.1f MiB\n", i + 1, treeUsage(getpid()).rssMiB);
        }
    }
    QTest::qWait(2000);
    const TreeUsage after = treeUsage(getpid());
    std::printf("RSS of the process tree: %.1f MiB after warm-up, %.1f MiB after %d more alerts (%+.1f MiB)\n",
        before.rssMiB, after.rssMiB, count, after.rssMiB - before.rssMiB);
    for (const auto &[pid, rss] : after.rssByPid)
        std::printf("  pid %d%s: %.1f -> %.1f MiB\n", int(pid), pid == getpid() ? " (program)" : "",
            before.rssByPid.count(pid) ? before.rssByPid.at(pid) : 0.0, rss);
    return 0;
}

// The program with a check every 5 s, left alone for a while: to look at an
// alert without waiting five minutes for the first check.
int showAlert(const QString &base, int seconds, bool about)
{
    auto owned = program({ base, QUrl(), { 1000, 5, 2000 }, HttpFetcher::ProgramWait });
    DesktopShell &shell = *owned;
    PopupWatch popup(shell);
    shell.start();
    if (about) {
        // Everything on screen at once, for screenshots: the alert, then the about box.
        (void)QTest::qWaitFor([&] { return popup.shows(); }, seconds * 1000);
        shell.About_Click();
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
    DesktopShell &shell = *owned;
    QElapsedTimer clock;
    qint64 mappedAt = -1;
    QObject::connect(&shell, &DesktopShell::windowExposed, [&](int w) {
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
    DesktopShell &shell = *owned;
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

} // namespace

int main(int argc, char **argv)
{
    const QByteArray what = argc > 1 ? argv[1] : "";
    if (what == "read")
        return benchRead();
    if (what == "news" && argc == 3) {
        // A generated news document, for a demo server's --news.
        const QByteArray xml = generate(std::atoi(argv[2]));
        return std::fwrite(xml.constData(), 1, xml.size(), stdout) == std::size_t(xml.size()) ? 0 : 3;
    }
    if (what == "memory" && argc > 2) {
        for (int i = 2; i < argc; ++i)
            printMemory(argv[i], treeMemory(std::atoi(argv[i])));
        return 0;
    }
    if ((what != "fetchwait" && what != "alerts" && what != "show" && what != "trayclick" && what != "popup")
        || argc < 3) {
        std::fputs("usage: pelkora-bench read\n"
                   "       pelkora-bench news N   (writes a news document of N items)\n"
                   "       pelkora-bench fetchwait FEED-BASE-URL\n"
                   "       pelkora-bench alerts N FEED-BASE-URL NEWS-FILE   (a demo server serving NEWS-FILE)\n"
                   "       pelkora-bench show FEED-BASE-URL SECONDS [about]   (checks every 5 s, to look at an alert;\n"
                   "                                                      with about, opens the about box after it)\n"
                   "       pelkora-bench memory PID...\n"
                   "       pelkora-bench popup FEED-BASE-URL NEWS-FILE\n"
                   "       pelkora-bench trayclick FEED-BASE-URL\n",
            stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (what == "show")
        return showAlert(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 30,
            argc > 4 && QByteArray(argv[4]) == "about");
    if (what == "trayclick")
        return benchTrayClick(QString::fromLocal8Bit(argv[2]));
    if (what == "popup") {
        if (argc < 4)
            return 2;
        ExternalFeed feed { QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]) };
        return benchPopupMemory(feed);
    }
    if (what == "fetchwait")
        return benchFetchWait({ QString::fromLocal8Bit(argv[2]), {} });
    if (argc < 5)
        return 2;
    ExternalFeed feed { QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]) };
    return benchAlerts(feed, std::atoi(argv[2]));
}
