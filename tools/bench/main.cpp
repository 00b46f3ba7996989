// pelkora-bench: figures for docs/performance.md.
//   pelkora-bench read             reading time per item, indexed vs literal path search
//   pelkora-bench resolver         the event loop while lookups hang (inside tests/silentdns.sh)
//   pelkora-bench fetchwait URL    CPU of the program over one fetch wait (needs a display)
//   pelkora-bench alerts N URL F   RSS of the process tree over N alerts (needs a display)
//   pelkora-bench show URL S       the program checking every 5 s, for S seconds
//   pelkora-bench memory PID...    PSS and own memory of the process trees
//   pelkora-bench popup URL F      memory with the popup shown, the news window hidden
//   pelkora-bench trayclick URL    tray click to news window mapped and painted, 10 times
// URL is a demo feed server run separately; for alerts it serves the news file F.
#include "tools/bench/bench.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

using namespace pelkora::bench;

int main(int argc, char **argv)
{
    const QByteArray what = argc > 1 ? argv[1] : "";
    if (what == "read")
        return benchRead();
    if (what == "resolver") {
        QCoreApplication app(argc, argv);
        return benchResolver();
    }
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
                   "       pelkora-bench resolver   (inside tests/silentdns.sh)\n"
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
