// The GUI tests' fixture and their main.
#include "tests/gui/guitest.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <cstdio>
#include <cstring>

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

namespace {

// Another program's window that takes drops, for a drag out of a page: it
// says where it is ("ready X Y", its middle), then what the first drop
// brought, one line a format, and ends.
class DropTarget : public QWidget {
public:
    DropTarget()
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("drop target"));
        resize(240, 240);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent *e) override
    {
        const QMimeData *data = e->mimeData();
        for (const QString &format : data->formats())
            std::printf("%s: %s\n", qPrintable(format), data->data(format).replace('\n', ' ').replace('\r', ' ').constData());
        std::printf("dropped\n");
        std::fflush(stdout);
        e->acceptProposedAction();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
};

int DropTargetMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    DropTarget target;
    target.move(20, 20);
    target.show();
    if (!QTest::qWaitForWindowExposed(&target))
        return 1;
    const QPoint middle = target.mapToGlobal(target.rect().center());
    std::printf("ready %d %d\n", middle.x(), middle.y());
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--drop-target") == 0)
        return DropTargetMain(argc, argv);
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
