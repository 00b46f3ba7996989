// The program's windows, HTML views and tray driven through a start, a row
// click and an alert, for tests/nowrite.sh to watch under strace.
#include "desktopshell.h"
#include "feedserver.h"
#include "form1.h"
#include "form2.h"
#include "processsetup.h"

#include <QApplication>
#include <QTableWidget>
#include <QTest>

#include <cstdio>

using namespace pelkora;
using namespace std::chrono_literals;

namespace {

QByteArray news(int items)
{
    QByteArray xml = "<Values><KonuSayisi>" + QByteArray::number(items) + "</KonuSayisi>";
    for (int n = 1; n <= items; ++n) {
        const QByteArray tag = "KonuSira" + QByteArray::number(n);
        xml += "<" + tag + "><KonuPath>http://127.0.0.1:9/" + QByteArray::number(n) + "</KonuPath><KonuBaslik>Duyuru "
            + QByteArray::number(n) + "</KonuBaslik><KonuDetay>&lt;b&gt;Ayrıntı&lt;/b&gt;</KonuDetay></" + tag + ">";
    }
    return xml + "</Values>";
}

int fail(const char *step)
{
    std::fprintf(stderr, "nowrite_driver: %s\n", step);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    PrepareProcess();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FeedServer server;
    server.setNews(news(3));
    DesktopShell shell({ server.base(), QUrl("http://127.0.0.1:9/"), { 100, 5, 250 }, 700ms });
    shell.start();
    if (!QTest::qWaitFor([&] { return shell.form1()->isVisible(); }, 20000))
        return fail("the news window did not show");
    QTest::qWait(1000);
    QTableWidget *grid = shell.form1()->MSFlexGrid1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(2, 0)).center());
    QTest::qWait(1000);
    server.setNews(news(4));
    server.setCounter(1);
    if (!QTest::qWaitFor([&] { return shell.popup() && shell.popup()->isVisible(); }, 20000))
        return fail("no alert");
    QTest::qWait(2000);
    shell.popup()->close();
    QTest::qWait(500);
    bool ended = false;
    QObject::connect(&shell, &DesktopShell::ended, [&] { ended = true; });
    shell.form1()->Kapat->trigger();
    if (!QTest::qWaitFor([&] { return ended; }, 10000))
        return fail("Kapat did not end the program");
    return 0;
}
