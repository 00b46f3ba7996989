// The real program, its window process included, driven through a start, a
// row click, an alert and Kapat, for tests/nowrite.sh to watch under strace.
#include "resident/residentshell.h"
#include "tests/feedserver.h"
#include "tests/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <cstdio>

using namespace pelkora;
using namespace std::chrono_literals;

namespace {

// Item 1 tries every store and download there is, itself and in frames of
// the server's origin.
QByteArray news(int items, const QByteArray &base)
{
    QList<TestItem> all;
    for (int n = 1; n <= items; ++n) {
        const QByteArray num = QByteArray::number(n);
        QByteArray detail = "<b>Ayrıntı</b>";
        if (n == 1)
            detail += QByteArray(FeedServer::StoragePage) + "<iframe src='" + base + "/storage'></iframe><iframe src='"
                + base + "/attachment'></iframe>";
        all << TestItem { "http://127.0.0.1:9/" + num, "Duyuru " + num, {}, {}, detail };
    }
    return NewsXml(all);
}

int fail(const char *step)
{
    std::fprintf(stderr, "nowrite_driver: %s\n", step);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FeedServer server;
    const QByteArray base = server.base().toUtf8();
    server.setNews(news(3, base));
    // A fetch wait with room for the fetch program to start on a machine busy
    // with the whole suite.
    ResidentShell shell({ server.base(), QUrl("http://127.0.0.1:9/"), { 100, 5, 250 }, 2000ms,
                            QString::fromUtf8(PELKORA_FETCH_PROGRAM) },
        [] { return std::make_unique<link::ChildWindowProcess>(QString::fromUtf8(PELKORA_WINDOWS_PROGRAM)); });
    int exposed = 0;
    QObject::connect(&shell, &ResidentShell::windowExposed, [&](int w) { exposed |= w; });
    shell.start();
    if (!QTest::qWaitFor([&] { return exposed & int(link::Window::News); }, 20000))
        return fail("the news window did not show");
    if (!QTest::qWaitFor([&] { return shell.listRowCount() == 3; }, 20000)) // the three items
        return fail("the news list did not fill");
    shell.controller().MSFlexGrid1_Click(3); // row 3 shows item 1, the storage page
    if (!QTest::qWaitFor([&] { return server.storageRequests >= 2; }, 20000))
        return fail("the storage page's frames did not load");
    if (!QTest::qWaitFor([&] { return server.storageTried >= 1; }, 20000))
        return fail("the storage page's tries were not all answered");
    shell.controller().MSFlexGrid1_Click(2); // as a click on the second row
    QTest::qWait(1000);
    server.setNews(news(4, base));
    server.setCounter(1);
    if (!QTest::qWaitFor([&] { return exposed & int(link::Window::Popup); }, 20000))
        return fail("no alert");
    QTest::qWait(2000);
    shell.closePopup();
    // Hidden: the window process ends, and a new one starts for the next showing.
    shell.hideNewsWindow();
    if (!QTest::qWaitFor([&] { return shell.windows().state() == link::WindowLink::State::Stopped; }, 10000))
        return fail("the window process did not end with its windows");
    exposed = 0;
    shell.controller().Ac_Click();
    if (!QTest::qWaitFor([&] { return exposed & int(link::Window::News); }, 20000))
        return fail("the news window did not show again");
    QTest::qWait(1000);
    bool ended = false;
    QObject::connect(&shell, &ResidentShell::ended, [&] { ended = true; });
    MenuAction(shell, "Kapat")->trigger();
    if (!QTest::qWaitFor([&] { return ended; }, 10000))
        return fail("Kapat did not end the program");
    return 0;
}
