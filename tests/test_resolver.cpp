// Fetches whose host name goes to a name server that never answers, run in a
// private network and mount namespace by tests/silentdns.sh.
#include "feed/fetchprocess.h"
#include "feed/httpfetcher.h"
#include "tests/processes.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <optional>

using namespace pelkora;

class ResolverTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void silentNameServerEndsAtTheWait_data();
    void silentNameServerEndsAtTheWait();

private:
    QUdpSocket silent_; // takes the questions and answers none
};

void ResolverTest::initTestCase()
{
    if (qgetenv("PELKORA_SILENT_DNS") != "1")
        QSKIP("run by tests/silentdns.sh, in a namespace whose name server is this test");
    // The test's own socket needs no proxy: Qt would ask libproxy, whose
    // plugins the sanitized build's leak check finds unloaded at exit.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QVERIFY2(silent_.bind(QHostAddress::LocalHost, 53), qPrintable(silent_.errorString()));
}

void ResolverTest::silentNameServerEndsAtTheWait_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("http") << "http://feed.example:8080/pelkora/haberstatus.xml";
    QTest::newRow("https") << "https://feed.example/pelkora/haberstatus.xml";
}

void ResolverTest::silentNameServerEndsAtTheWait()
{
    QFETCH(QString, url);
    // The longest the event loop went without running a 5 ms timer.
    qint64 longestStall = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, [&] {
        longestStall = std::max(longestStall, sinceTick.elapsed());
        sinceTick.restart();
    });
    HttpFetcher fetcher(std::make_unique<FetchProcess>(QString::fromUtf8(PELKORA_FETCH_PROGRAM)));
    for (int round = 0; round < 2; ++round) { // the next check starts while the first lookup still hangs
        std::optional<FetchOutcome> outcome;
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start(5);
        QVERIFY(fetcher.fetch(QUrl(url), [&](const FetchOutcome &o) { outcome = o; }));
        QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }, 15000));
        const qint64 took = clock.elapsed();
        // The lookup's fetch program is gone and collected (not even a zombie
        // is left, so its process object is deleted), and the loop ran on
        // while it went.
        QVERIFY(QTest::qWaitFor([] { return ProcessTree(QCoreApplication::applicationPid()).size() == 1; }, 15000));
        ticker.stop();
        QVERIFY2(!outcome->ok(), "no name, no document");
        qInfo("outcome after %lld ms, longest stall %lld ms", static_cast<long long>(took),
            static_cast<long long>(longestStall));
        // A lookup that blocks shows as seconds: the wait's end pushed to the
        // resolver's 10 s, the loop stopped as long. A busy machine adds far
        // less (the small figures are pelkora-bench resolver's).
        QVERIFY2(took >= 4000 && took < 8000, qPrintable(QString("ended after %1 ms").arg(took)));
        QVERIFY2(longestStall < 2000, qPrintable(QString("event loop stalled %1 ms").arg(longestStall)));
    }
}

QTEST_GUILESS_MAIN(ResolverTest)
#include "test_resolver.moc"
