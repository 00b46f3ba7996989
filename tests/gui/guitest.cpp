// The GUI tests' fixture and their main.
#include "tests/gui/guitest.h"

void GuiTest::initTestCase()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("no tray host on this display; CI runs these tests through tests/run-in-x.sh");
        QSKIP("no tray host on this display: run through tests/run-in-x.sh (Xvfb and trayer)");
    }
    QFile script(xdg_.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + xdg_.filePath("log").toUtf8() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", xdg_.path().toUtf8() + ":" + qgetenv("PATH"));
    catchUrls(true);
}

void GuiTest::cleanupTestCase()
{
    catchUrls(false);
}

void GuiTest::catchUrls(bool on)
{
    for (const char *scheme : { "http", "https", "file", "javascript" }) {
        if (on)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher_, "open");
        else
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

QStringList GuiTest::xdgOpened() const
{
    QFile log(xdg_.filePath("log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool GuiTest::settled(PageView *pane, int pageMs)
{
    if (!pageClockPassed(pane, pageMs) || !runScript(pane->page(), "1").isValid() || !linkSettled())
        return false;
    // Qt starts xdg-open detached and returns once it runs: it has logged
    // what it was given when no copy of it is left.
    const QByteArray standIn = xdg_.filePath("xdg-open").toUtf8();
    return QTest::qWaitFor([&] { return !AnyProcessRunning(standIn); }, Slow);
}

void GuiTest::clickRow(int row, int column)
{
    QTableWidget *grid = shell_->form1()->MSFlexGrid1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row - 1, column)).center());
}

void GuiTest::init()
{
    // Every field of the window state is one the window program applies.
    QTest::failOnWarning(QRegularExpression("shows nothing of the field"));
    server_ = std::make_unique<FeedServer>();
    server_->setNews(threeItems());
    catcher_.urls.clear();
    QFile::remove(xdg_.filePath("log"));
}

void GuiTest::cleanup()
{
    shell_.reset();
    server_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Program &GuiTest::makeShell(Intervals intervals, std::chrono::milliseconds wait, QUrl home)
{
    shell_ = std::make_unique<Program>(ShellOptions { server_->base(), home, intervals, wait });
    shell_->shell.start();
    return *shell_;
}

int main(int argc, char **argv)
{
    // The windows' process keeps the engine from any temporary directory;
    // the test's own (the logging xdg-open, local files) stay where they were.
    const QByteArray tmp = qgetenv("TMPDIR");
    PrepareProcess(QUrl(QStringLiteral("http://127.0.0.1"))); // where every test's feed server listens
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    GuiTest test;
    return QTest::qExec(&test, argc, argv);
}
