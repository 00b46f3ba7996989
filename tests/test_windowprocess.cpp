// The real window program as a child of the resident one: killed, it takes
// nothing with it; the resident one killed, it goes too.
#include "feed/itempage.h"
#include "feed/plaintext.h"
#include "resident/residentshell.h"
#include "resident/systray.h"
#include "tests/feedserver.h"
#include "tests/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <optional>

using namespace pelkora;
using namespace std::chrono_literals;

namespace {

constexpr int Slow = 30000;

QByteArray newsXml(int items)
{
    QList<TestItem> all;
    for (int n = 1; n <= items; ++n) {
        const QByteArray num = QByteArray::number(n);
        all << TestItem { "http://127.0.0.1:9/" + num, "Duyuru " + num, "Bölüm", {}, "<b>Ayrıntı " + num + "</b>" };
    }
    return NewsXml(all);
}

// The resident program with the real window program as its child, and the
// windows that have been on screen (bits of link::Window) since reset.
struct ChildProgram {
    explicit ChildProgram(const FeedServer &server, std::chrono::milliseconds wait = 700ms,
        QString program = QString::fromUtf8(PELKORA_WINDOWS_PROGRAM))
        : shell({ server.base(), QUrl(), { 100, 5, 250 }, wait, QString::fromUtf8(PELKORA_FETCH_PROGRAM) },
              [program] { return std::make_unique<link::ChildWindowProcess>(program); })
    {
        QObject::connect(&shell, &ResidentShell::windowExposed, &shell, [this](int w) { exposed |= w; });
    }
    ResidentShell shell;
    int exposed = 0;
};

// The popup closed by the person: acknowledged, and the checks go on.
void closingThePopupAcknowledges(ResidentShell &shell, const FeedServer &server)
{
    shell.closePopup();
    QCOMPARE(shell.controller().OkunduBilgisi, qint16(1));
    const int checks = server.statusRequests.load();
    QTRY_VERIFY_WITH_TIMEOUT(server.statusRequests.load() > checks, Slow);
}

} // namespace

class WindowProcessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedWindowProcessTakesNothingWithIt();
    void popupOutlivesItsWindowProcess_data();
    void popupOutlivesItsWindowProcess();
    void killedResidentLeavesNoWindowProcess();
    void programsMapOnlyWhatTheyUse();
    void stoppedBeforeHelloIsEndedAsHung();
    void missingWindowProgramEndsTheProgram();
    void chaosLeavesTheAlertsWorking();
    void windowsAreX11WindowsOnAWaylandSession();

private:
    // What the window process shows, as it says.
    std::optional<link::WindowsDescription> describe(ResidentShell &shell)
    {
        std::optional<link::WindowsDescription> answer;
        shell.describeWindows([&](const link::WindowsDescription &d) { answer = d; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, Slow))
            return std::nullopt;
        return answer;
    }
};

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
        exposed & int(link::Window::Popup), link::WindowLink::HungMs + link::WindowLink::PingMs + Slow);
    QVERIFY(shell.windows().pid() != first);
    QVERIFY(!Alive(first));
    qInfo("popup back from a new window process after %lld ms", static_cast<long long>(clock.elapsed()));
    const auto shown = describe(shell);
    QVERIFY(shown);
    QVERIFY(shown->windows & int(link::Window::Popup));
    QCOMPARE(shown->popupPage, shell.controller().AlertPage);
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
        { "libcurl", "libgnutls", "libssl.", "libnghttp2", "libssh", "libldap", "librtmp", "/imageformats/" })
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
    QVERIFY2(QTest::qWaitFor(allGone, 5000), qPrintable("still running 5 s later: " + left.join(' ')));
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
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::News), link::WindowLink::HungMs + 2 * Slow);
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
    QTRY_VERIFY_WITH_TIMEOUT(exposed & int(link::Window::Popup), link::WindowLink::HungMs + 2 * Slow);
    // As the window process says (a process left over from the chaos may
    // still be ended as hung and its windows shown again by the next).
    std::optional<link::WindowsDescription> shown;
    const bool popupShown = QTest::qWaitFor(
        [&] {
            shown = describe(shell);
            return shown && (shown->windows & int(link::Window::Popup));
        },
        link::WindowLink::HungMs + 2 * Slow);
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

int main(int argc, char **argv)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    WindowProcessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_windowprocess.moc"
