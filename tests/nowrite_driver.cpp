// The real program, its window process included, driven through a start, a
// row click, an alert and Kapat, for tests/nowrite.sh to watch under strace.
#include "resident/childwindowprocess.h"
#include "resident/residentshell.h"
#include "tests/feedserver.h"
#include "tests/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace pelkora;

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

// Every process of the program and its engine runs traced, so a step can
// take many times what it takes untraced on a busy machine: each waits well
// past the resident's own patience for a window process's start.
constexpr int StepMs = 60000;

// Waits for a step; on failure says which, and after how long.
bool waitFor(const char *step, const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    if (QTest::qWaitFor(done, StepMs))
        return true;
    std::fprintf(stderr, "nowrite_driver: %s (waited %lld ms)\n", step, static_cast<long long>(waited.elapsed()));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FeedServer server;
    const QByteArray base = server.base().toUtf8();
    server.setNews(news(3, base));
    // The program's own fetch wait: the fetch program is traced too, and a
    // fetch it has not answered within the wait is dropped.
    ResidentShell shell({ server.base(), QUrl("http://127.0.0.1:9/"), { 100, 5, 250 }, HttpFetcher::ProgramWait,
                            QString::fromUtf8(PELKORA_FETCH_PROGRAM) },
        [&server] {
            return std::make_unique<link::ChildWindowProcess>(QString::fromUtf8(PELKORA_WINDOWS_PROGRAM), server.base());
        });
    int exposed = 0;
    QObject::connect(&shell, &ResidentShell::windowExposed, [&](int w) { exposed |= w; });
    shell.start();
    if (!waitFor("the news window did not show", [&] { return exposed & int(link::Window::News); }))
        return 1;
    if (!waitFor("the news list did not fill", [&] { return shell.listRowCount() == 3; })) // the three items
        return 1;
    shell.controller().MSFlexGrid1_Click(3); // row 3 shows item 1, the storage page
    if (!waitFor("the storage page's frames did not load", [&] { return server.storageRequests >= 2; }))
        return 1;
    if (!waitFor("the storage page's tries were not all answered", [&] { return server.storageTried >= 1; }))
        return 1;
    shell.controller().MSFlexGrid1_Click(2); // as a click on the second row
    QTest::qWait(1000);
    server.setNews(news(4, base));
    server.setCounter(1);
    if (!waitFor("no alert", [&] { return exposed & int(link::Window::Popup); }))
        return 1;
    QTest::qWait(2000);
    shell.closePopup();
    // Hidden: the window process ends, and a new one starts for the next showing.
    shell.hideNewsWindow();
    if (!waitFor("the window process did not end with its windows",
            [&] { return shell.windows().state() == link::WindowLink::State::Stopped; }))
        return 1;
    exposed = 0;
    shell.controller().Ac_Click();
    if (!waitFor("the news window did not show again", [&] { return exposed & int(link::Window::News); }))
        return 1;
    QTest::qWait(1000);
    bool ended = false;
    QObject::connect(&shell, &ResidentShell::ended, [&] { ended = true; });
    MenuAction(shell, "Kapat")->trigger();
    if (!waitFor("Kapat did not end the program", [&] { return ended; }))
        return 1;
    return 0;
}
