#pragma once
// The real window program as a child of the resident one: what the tests of
// its deaths, its chaos run and its sessions share.
#include "feed/itempage.h"
#include "feed/plaintext.h"
#include "resident/childwindowprocess.h"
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
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

using namespace pelkora;
using namespace std::chrono_literals;

namespace windowprocess {

inline constexpr int Slow = 30000;

inline QByteArray newsXml(int items)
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
        QString program = QString::fromUtf8(PELKORA_WINDOWS_PROGRAM), std::chrono::milliseconds keepWarm = 0ms)
        : shell({ server.base(), QUrl(), { 100, 5, 250 }, wait, QString::fromUtf8(PELKORA_FETCH_PROGRAM), keepWarm },
              [program, feed = server.base()] { return std::make_unique<link::ChildWindowProcess>(program, feed); })
    {
        QObject::connect(&shell, &ResidentShell::windowExposed, &shell, [this](int w) { exposed |= w; });
    }
    ResidentShell shell;
    int exposed = 0;
};

// The popup closed by the person: acknowledged, and the checks go on.
inline void closingThePopupAcknowledges(ResidentShell &shell, const FeedServer &server)
{
    shell.closePopup();
    QCOMPARE(shell.controller().OkunduBilgisi, qint16(1));
    const int checks = server.statusRequests.load();
    QTRY_VERIFY_WITH_TIMEOUT(server.statusRequests.load() > checks, Slow);
}

} // namespace windowprocess

using namespace windowprocess;

class WindowProcessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedWindowProcessTakesNothingWithIt();
    void popupOutlivesItsWindowProcess_data();
    void popupOutlivesItsWindowProcess();
    void pageThatStopsTheWindowsTwiceShowsAsText();
    void killedResidentLeavesNoWindowProcess();
    void programsMapOnlyWhatTheyUse();
    void stoppedBeforeHelloIsEndedAsHung();
    void missingWindowProgramEndsTheProgram();
    void idleWindowProcessIsKeptWhileWarm();
    void closeAfterAKillAcknowledges_data();
    void closeAfterAKillAcknowledges();
    void pausedWholeProgramKeepsItsWindowProcess();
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

