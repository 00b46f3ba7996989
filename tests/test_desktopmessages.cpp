// What the program says about the desktop it runs on, on a display whose
// notification area comes late or not at all (run through run-in-x.sh with
// XSESSION_TRAY=none: this test starts the tray host itself).
#include "common/art.h"
#include "common/browser.h"
#include "resident/systray.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pelkora;

namespace {

// Every message, kept as well as passed on to the test's own handler.
QStringList said;
QtMessageHandler testHandler = nullptr;

void Keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    said << message;
    testHandler(type, context, message);
}

qsizetype Count(const QString &part)
{
    return std::count_if(said.cbegin(), said.cend(), [&](const QString &m) { return m.contains(part); });
}

const QString Missing = QStringLiteral("no notification area");
const QString NowShown = QStringLiteral("the icon is now shown");

} // namespace

class DesktopMessagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("needs an X display without a tray host: run through run-in-x.sh with XSESSION_TRAY=none");
        testHandler = qInstallMessageHandler(Keep);
    }
    void init() { said.clear(); }
    void cleanup()
    {
        tray_.reset();
        if (trayer_) {
            trayer_->kill();
            trayer_->waitForFinished();
            trayer_.reset();
        }
        QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    // A desktop's panel starts after the programs of its session: a tray
    // that comes a few seconds late is not reported missing.
    void trayComingLateIsNotReportedMissing()
    {
        QTest::failOnWarning(QRegularExpression(Missing));
        QElapsedTimer clock;
        clock.start();
        install();
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 3000, 10000); // the panel's delay at a login
        startTrayer();
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
        // Past the time the icon waits for a tray: still nothing said.
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= SysTray::TrayGraceMs + 2000, SysTray::TrayGraceMs + 10000);
        QCOMPARE(Count(Missing), 0);
        QCOMPARE(Count(NowShown), 0);
    }

    // No tray for longer: said once; said once more when one comes.
    void trayMissingIsSaidOnceAndItsComingToo()
    {
        install();
        QTRY_COMPARE_WITH_TIMEOUT(Count(Missing), 1, SysTray::TrayGraceMs + 10000);
        startTrayer();
        QTRY_COMPARE_WITH_TIMEOUT(Count(NowShown), 1, 30000);
        QCOMPARE(Count(Missing), 1);
        QVERIFY(tray_->icon().isVisible());
    }

    // Without any browser, each click fails: said once, in this program's
    // words, and not Qt's line (with the address) on every click.
    void browserFailureIsSaidOnceInOurWords()
    {
        QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", empty.path().toUtf8());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        for (int click = 0; click < 3; ++click)
            OpenInBrowser(QUrl(QStringLiteral("http://127.0.0.1:9/a%1").arg(click)));
        qputenv("PATH", path);
        QCOMPARE(Count(QStringLiteral("could not open a web address")), 1);
        QCOMPARE(Count(QStringLiteral("web browser to launch")), 0);
        QCOMPARE(said.size(), 1);
    }

private:
    void install()
    {
        tray_ = std::make_unique<SysTray>(&menu_);
        tray_->install(ArtIcon(QStringLiteral("ICON1")));
    }
    void startTrayer()
    {
        trayer_ = std::make_unique<QProcess>();
        trayer_->start("trayer",
            { "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "32",
                "--transparent", "false" });
        QVERIFY(trayer_->waitForStarted());
    }

    QMenu menu_;
    std::unique_ptr<SysTray> tray_;
    std::unique_ptr<QProcess> trayer_;
};

QTEST_MAIN(DesktopMessagesTest)
#include "test_desktopmessages.moc"
