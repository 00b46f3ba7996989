// The event loop while name lookups hang: run inside tests/silentdns.sh, whose
// only name server is this program, taking questions and answering none.
#include "feed/documentpaths.h"
#include "feed/fetchprocess.h"
#include "feed/httpfetcher.h"
#include "tools/bench/bench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <optional>

namespace pelkora::bench {

int benchResolver()
{
    if (qgetenv("PELKORA_SILENT_DNS") != "1") {
        std::fputs("pelkora-bench resolver runs inside tests/silentdns.sh\n", stderr);
        return 2;
    }
    // The socket has to stay bound for all rounds and is never read: questions land in it and
    // wait. With nobody on the port, the system would report it unreachable and lookups could fail
    // at once instead of hanging.
    QUdpSocket silent;
    if (!silent.bind(QHostAddress::LocalHost, 53)) {
        std::fprintf(stderr, "cannot take port 53: %s\n", qPrintable(silent.errorString()));
        return 1;
    }
    HttpFetcher fetcher(std::make_unique<FetchProcess>(QString::fromUtf8(PELKORA_FETCH_PROGRAM)));
    std::printf("fetch of a name nobody answers: time to its outcome, longest gap between 5 ms ticks\n");
    for (int round = 0; round < 5; ++round) {
        qint64 longest = 0;
        QElapsedTimer sinceTick, clock;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        // Each tick records the time since the one before it, so the 5 ms interval is part of the
        // figure. If something holds the event loop for 40 ms, the next tick comes late and
        // longest becomes at least about 40.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.elapsed());
            sinceTick.restart();
        });
        std::optional<FetchOutcome> outcome;
        sinceTick.start();
        clock.start();
        ticker.start(5);
        fetcher.fetch(QUrl(QStringLiteral("http://feed.example") + QLatin1String(StatusDocumentPath)),
            [&](const FetchOutcome &o) { outcome = o; });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 15000))
            std::printf("round %d: no outcome within 15 s\n", round + 1);
        // Read before the extra wait, so those 300 ms are not counted as fetch time.
        const qint64 took = clock.elapsed();
        // The ticker runs on for a while, so a stall just after the outcome still reaches longest.
        QTest::qWait(300);
        std::printf("round %d: outcome after %lld ms, longest stall %lld ms\n", round + 1,
            static_cast<long long>(took), static_cast<long long>(longest));
    }
    return 0;
}

} // namespace pelkora::bench
