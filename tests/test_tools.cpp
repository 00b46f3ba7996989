// The feed checker and the demo feed server, run as a publisher would run them.
#include "feed/curltransfer.h"
#include "feed/itempage.h"
#include "feed/newsdocument.h"
#include "tests/forwardproxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <system_error>

using namespace pelkora;
using namespace std::chrono_literals;

namespace {

// Runs the checker and the demo server as separate programs and judges them by exit code, output
// and the documents served. run() waits for a program to end and hands back its code and both
// streams; startDemo() leaves the server running and reads its port from what it prints, so a test
// that calls it also kills it. fetch() gets a served document into this process, where the tests
// read it with the program's own functions. For the checker, 0 is a document read, 1 one that
// failed, 2 wrong use or an unreadable file, 3 output not written.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(30000);
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError() };
}

QString fixture(const char *name)
{
    return QStringLiteral(PELKORA_TEST_DATA "/") + QLatin1String(name);
}

// Reads what the server serves, as soon as it has come: the transfer alone,
// with the program's limits, without the program's fixed wait.
FetchOutcome fetch(const QUrl &url)
{
    CurlTransfer transfer;
    // The transfer gives up at 10 seconds and the wait below at 20, so a slow server comes back
    // with the transfer's own failure text rather than "no answer".
    TransferLimits limits;
    limits.total = 10s;
    limits.maxBody = MaxDocumentBytes;
    std::optional<FetchOutcome> result;
    if (!transfer.start(url, limits, [&](FetchOutcome o) { result = std::move(o); }))
        return FetchOutcome::Failed(QStringLiteral("not started"));
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
    return result.value_or(FetchOutcome::Failed(QStringLiteral("no answer")));
}

} // namespace

class ToolsTest : public QObject {
    Q_OBJECT
private slots:
    void checkerPrintsWhatTheProgramReads();
    void checkerExitCodes_data();
    void checkerExitCodes();
    void checkerWarnsOfWhatTheProgramReadsPast_data();
    void checkerWarnsOfWhatTheProgramReadsPast();
    void checkerReportsAFailedWrite();
    void checkerFetchesLikeTheProgram();
    void checkerSaysWhichProxyItUsed();
    void demoServerServesReadableDocuments();
    void demoServerSaysWhatIsWrong();
    void demoServerCountsChangesOfAPublishersFile();

private:
    QProcess *startDemo(const QStringList &args, int *port);
};

void ToolsTest::checkerPrintsWhatTheProgramReads()
{
    const Run r = run(PELKORA_CHECK, { "news", fixture("news-two.xml") });
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("{\"FeedLoaded\": -1, \"ItemCount\": 2, \"items\": ["));
    QVERIFY(r.out.endsWith("}\n") && !r.out.contains('\r')); // one line, LF-ended on every system
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(r.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray items = o["items"].toArray();
    // One more than ItemCount: element 0 is a placeholder with no link, so that item 1 stands at
    // index 1.
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].toObject()["KonuPath"].toString(), QString());
    QCOMPARE(items[1].toObject()["KonuDetay"].toString(), QString("<b>Genel Kurul</b> \"toplantısı\""));
    QCOMPARE(items[2].toObject()["KonuTarih"].toString(), QString("???"));
    QCOMPARE(items[2].toObject()["KonuDetay"].toString(), QString("<i>İSG</i>"));
    // Rows run the other way round from the items, last item first, and have no empty row for
    // element 0.
    QCOMPARE(o["rows"].toArray(),
        QJsonArray(
            { QJsonArray { "Seminer", "Eğitim", "???" }, QJsonArray { "Genel Kurul", "Duyuru", "16.01.2027" } }));
    const QJsonArray pages = o["listPages"].toArray();
    QCOMPARE(pages.size(), 3);
    // The same page function builds the expected pages, from the last item written out by hand;
    // listPages has an index per item, and the alert shows that last one.
    const NewsItem second { "http://oda.example/2?a='b'", "Seminer", "Eğitim", "???", "<i>İSG</i>" };
    QCOMPARE(pages[2].toString(), ItemPage(second, PageVariant::List));
    QCOMPARE(o["alertPage"].toString(), ItemPage(second, PageVariant::Alert));
}

void ToolsTest::checkerExitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input"); // the file's content
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // expected on stdout, or a part of stderr for code 2
    QTest::newRow("refused news") << QStringList { "news", "negative.xml" }
                                  << QByteArray("<Values><KonuSayisi>-2</KonuSayisi></Values>") << 1
                                  << "{\"FeedLoaded\": 0, \"reason\": \"KonuSayisi is negative\"}\n";
    // 17.5 gives 18, so the fraction is rounded and not cut off.
    QTest::newRow("status") << QStringList { "status", "status.xml" }
                            << QByteArray("<Values><DataChangeStatus>17.5</DataChangeStatus></Values>") << 0
                            << "{\"counter\": 18}\n";
    QTest::newRow("failed status") << QStringList { "status", "status.xml" } << QByteArray("<Values/>") << 1
                                   << "{\"counter\": 0, \"reason\": \"Values has no DataChangeStatus child\"}\n";
    QTest::newRow("no arguments") << QStringList {} << QByteArray() << 2 << "usage";
    QTest::newRow("unknown kind") << QStringList { "haber", "x.xml" } << QByteArray() << 2 << "usage";
    QTest::newRow("missing file") << QStringList { "news", "yok.xml" } << QByteArray() << 2 << "cannot read";
    // The test turns the dot into its temporary directory, which exists but cannot be read as a
    // file.
    QTest::newRow("a directory") << QStringList { "news", "." } << QByteArray() << 2 << "cannot read";
    QTest::newRow("counter with no number")
        << QStringList { "status", "status.xml" }
        << QByteArray("<Values><DataChangeStatus>abc</DataChangeStatus></Values>") << 1
        << "{\"counter\": 0, \"reason\": \"DataChangeStatus \\\"abc\\\" holds no number: the program reads it as "
           "0\"}\n";
    // Also counter 0, but with code 0 and no reason: those tell a served zero from one read out of
    // bad text.
    QTest::newRow("counter zero is a number")
        << QStringList { "status", "status.xml" }
        << QByteArray("<Values><DataChangeStatus> 0 </DataChangeStatus></Values>") << 0 << "{\"counter\": 0}\n";
    // The last has a host and port but no scheme, and is refused as an address rather than looked
    // up as a file.
    for (const char *address : { "ftp://oda.example/haberyeni.xml", "file:///etc/hostname", "oda.example:8080/x.xml" })
        QTest::newRow(address) << QStringList { "news", address } << QByteArray() << 2 << "unsupported address";
    QTest::newRow("help") << QStringList { "--help" } << QByteArray() << 0 << "";
    QTest::newRow("unknown option") << QStringList { "--yok", "news", "x.xml" } << QByteArray() << 2 << "usage";
}

void ToolsTest::checkerExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTemporaryDir dir;
    // A row without content gets no file, which is what the missing-file row relies on.
    if (!input.isEmpty()) {
        // Closed at the end of this block, so the content is in the file before the checker opens
        // it.
        QFile f(dir.filePath(args.at(1)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(input);
    }
    // File names move into the temporary directory; a colon marks an address, which stays as it
    // is.
    for (QString &a : args)
        if ((a.endsWith(".xml") && !a.contains(u':')) || a == ".")
            a = dir.filePath(a);
    const Run r = run(PELKORA_CHECK, args);
    QCOMPARE(r.exitCode, exitCode);
    // Help also ends with 0 and so has to be taken out before the exact comparison below; its row
    // holds no output.
    if (args.contains("--help")) {
        QVERIFY(r.out.startsWith("usage: pelkora-check"));
    } else if (exitCode == 2) {
        QVERIFY(r.out.isEmpty());
        QVERIFY2(QString::fromUtf8(r.err).contains(output), r.err.constData());
    } else {
        QCOMPARE(QString::fromUtf8(r.out), output);
    }
}

void ToolsTest::checkerWarnsOfWhatTheProgramReadsPast_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("none") << QByteArray("<Values><KonuSayisi>1</KonuSayisi><KonuSira1><KonuPath>http://h/1</KonuPath>"
                                        "</KonuSira1></Values>")
                          << QStringList {};
    QTest::newRow("item named but not there")
        << QByteArray(
               "<Values><KonuSayisi>2</KonuSayisi><KonuSira1><KonuPath>http://h/1</KonuPath></KonuSira1></Values>")
        << QStringList { "KonuSayisi names item 2 but there is no KonuSira2: its row shows \"???\"" };
    QTest::newRow("item without a link")
        << QByteArray("<Values><KonuSayisi>1</KonuSayisi><KonuSira1><KonuBaslik>x</KonuBaslik></KonuSira1></Values>")
        << QStringList { "item 1 has no KonuPath: \"Detay için tıklayınız.\" opens nothing" };
    // A count read as 0 names no items, so this one warning is the whole list.
    QTest::newRow("count with no number") << QByteArray("<Values><KonuSayisi>yok</KonuSayisi></Values>")
                                          << QStringList { "KonuSayisi holds no number: read as 0, the list is empty" };
}

void ToolsTest::checkerWarnsOfWhatTheProgramReadsPast()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, warnings);
    QTemporaryDir dir;
    QFile f(dir.filePath("haber.xml"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(document);
    f.close();
    for (const bool pretty : { false, true }) {
        const Run r = run(PELKORA_CHECK,
            pretty ? QStringList { "--pretty", "news", f.fileName() } : QStringList { "news", f.fileName() });
        QCOMPARE(r.exitCode, 0); // read, as the program reads it
        QCOMPARE(r.out.count('\n') > 1, pretty); // a pipe gets one line
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QStringList got;
        // A missing "warnings" key gives an empty array, so the row without warnings passes with
        // or without the key.
        for (const QJsonValue &w : o["warnings"].toArray())
            got << w.toString();
        QCOMPARE(got, warnings);
    }
}

void ToolsTest::checkerReportsAFailedWrite()
{
    for (const char *kind : { "news", "status" }) {
        QProcess p;
        p.setStandardOutputFile("/dev/full"); // every write fails: no space left
        // The news fixture does for both kinds, since the failed write must decide the code
        // whatever the reading gave.
        p.start(PELKORA_CHECK, { kind, fixture("news-two.xml") });
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 3);
        QVERIFY2(err.contains("cannot write the output"), err.constData());
    }
}

// Port 0 lets the system choose a free port, which is then read from the server's output. The port
// is left at 0 when no such line comes, so callers check it before they build an address. The
// process belongs to the test object but runs until the caller kills it.
QProcess *ToolsTest::startDemo(const QStringList &args, int *port)
{
    auto *p = new QProcess(this);
    p->start(PELKORA_DEMO_SERVER, QStringList { "--port", "0" } + args);
    // The line with the port may come in pieces, and late on a busy machine.
    const QRegularExpression listening("127\\.0\\.0\\.1:(\\d+)/");
    QByteArray out;
    (void)QTest::qWaitFor(
        [&] {
            // Pieces are joined and searched as a whole, and the pattern ends in a slash, so a
            // port cut in two, 80 of 8080, is not taken for a full one.
            out += p->readAllStandardOutput();
            *port = listening.match(QString::fromUtf8(out)).captured(1).toInt();
            // A server that quits early ends the wait at once instead of after 30 seconds.
            return *port > 0 || p->state() == QProcess::NotRunning;
        },
        30000);
    return p;
}

void ToolsTest::checkerFetchesLikeTheProgram()
{
    int port = 0;
    QProcess *demo = startDemo({}, &port);
    QVERIFY(port > 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1/pelkora/").arg(port);
    const Run news = run(PELKORA_CHECK, { "news", base + "haberyeni.xml" });
    QCOMPARE(news.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(news.out).object()["ItemCount"].toInt(), 5);
    const Run missing = run(PELKORA_CHECK, { "status", base + "yok.xml" });
    QCOMPARE(missing.exitCode, 1);
    QCOMPARE(QString::fromUtf8(missing.out), QString("{\"counter\": 0, \"reason\": \"HTTP 404\"}\n"));
    demo->kill();
    demo->waitForFinished();
}

// Through the proxy of the environment, to a host only the proxy reaches;
// the proxy named on stderr, its password nowhere.
void ToolsTest::checkerSaysWhichProxyItUsed()
{
    int port = 0;
    QProcess *demo = startDemo({}, &port);
    QVERIFY(port > 0);
    ForwardProxy proxy(port, std::string("ali:Gizli-99"));
    const QString news = QStringLiteral("http://feed.pelkora.invalid:%1/pelkora/haberyeni.xml").arg(port);
    const QString shown = QStringLiteral("http://127.0.0.1:%1 (from http_proxy)").arg(proxy.port());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" })
        env.remove(QString::fromLatin1(name));

    env.insert("http_proxy", QStringLiteral("http://ali:Gizli-99@127.0.0.1:%1").arg(proxy.port()));
    const Run through = run(PELKORA_CHECK, { "news", news }, env);
    QCOMPARE(through.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(through.out).object()["ItemCount"].toInt(), 5);
    // One line (CR LF on Windows' standard error).
    QCOMPARE(QString::fromUtf8(through.err).trimmed(), "pelkora-check: through the proxy " + shown);
    QVERIFY(!through.err.trimmed().contains('\n'));

    env.insert("http_proxy", QStringLiteral("http://ali:Yanlis-11@127.0.0.1:%1").arg(proxy.port()));
    const Run refused = run(PELKORA_CHECK, { "status", news }, env);
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(QJsonDocument::fromJson(refused.out).object()["reason"].toString(),
        "the proxy " + shown + " refused the user name and password (HTTP 407)");
    QVERIFY(!(refused.out + refused.err).contains("Yanlis"));
    demo->kill();
    demo->waitForFinished();
}

void ToolsTest::demoServerServesReadableDocuments()
{
    int port = 0;
    QProcess *demo = startDemo({ "--interval", "1" }, &port);
    QVERIFY(port > 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1/pelkora/").arg(port);
    const FetchOutcome first = fetch(QUrl(base + "haberstatus.xml"));
    QVERIFY2(first.ok(), qPrintable(first.failure));
    const auto counter = ReadStatusDocument(first.body).counter;
    // An empty optional compares below every number. Without this check any counter served later
    // would pass as growth; in the wait below the same rule makes a failed fetch count as no
    // change yet.
    QVERIFY(counter);
    // One interval later, one more announcement.
    QVERIFY(QTest::qWaitFor(
        [&] { return ReadStatusDocument(fetch(QUrl(base + "haberstatus.xml")).body).counter > counter; }, 20000));
    const FetchOutcome news = fetch(QUrl(base + "haberyeni.xml"));
    QVERIFY2(news.ok(), qPrintable(news.failure));
    const NewsReadResult read = ReadNewsDocument(news.body);
    QVERIFY2(read.document, qPrintable(read.reason));
    // Five announcements at the start, as the checker test counts, and at least one more since the
    // counter went up.
    QVERIFY(read.document->ItemCount >= 6);
    for (const NewsItem &item : read.document->items)
        QVERIFY(!item.KonuBaslik.contains("???") && !item.KonuTarih.contains("???"));
    QVERIFY(ReadStatusDocument(fetch(QUrl(base + "haberstatus.xml")).body).counter > counter);
    // The announcement's own page, which its link opens.
    const FetchOutcome page = fetch(QUrl(read.document->items.back().KonuPath));
    QVERIFY2(page.ok(), qPrintable(page.failure));
    QVERIFY(page.body.contains(read.document->items.back().KonuBaslik.toUtf8()));
    demo->kill();
    demo->waitForFinished();
}

void ToolsTest::demoServerSaysWhatIsWrong()
{
    int port = 0;
    QProcess *first = startDemo({}, &port);
    QVERIFY(port > 0);
    // Runs while the first server still holds the port, so it must end by itself with an error;
    // run() would otherwise wait 30 seconds.
    const Run taken = run(PELKORA_DEMO_SERVER, { "--port", QString::number(port) });
    QCOMPARE(taken.exitCode, 1);
    // The system's own words: Windows refuses a port held for exclusive use
    // as in use or as access denied.
#ifdef Q_OS_WIN
    const QList<int> reasons { 10048, 10013 }; // WSAEADDRINUSE, WSAEACCES
#else
    const QList<int> reasons { EADDRINUSE };
#endif
    // Any one reason is enough, but it has to follow the address and port that were asked for.
    QVERIFY2(std::any_of(reasons.begin(), reasons.end(),
                 [&](int code) {
                     const QString reason = QString::fromStdString(std::system_category().message(code));
                     return taken.err.contains(QStringLiteral("127.0.0.1:%1: %2").arg(port).arg(reason).toUtf8());
                 }),
        taken.err.constData());
    first->kill();
    first->waitForFinished();
    const Run missing = run(PELKORA_DEMO_SERVER, { "--news", "/yok/haberler.xml" });
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains("cannot read /yok/haberler.xml: No such file"), missing.err.constData());
    const Run help = run(PELKORA_DEMO_SERVER, { "--help" });
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("usage: pelkora-demo-server"));
    const Run version = run(PELKORA_DEMO_SERVER, { "--version" });
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("pelkora-demo-server 3."));
    const Run bad = run(PELKORA_DEMO_SERVER, { "--interval", "-1" });
    // Bad arguments give 2, while a port in use or a missing file gives 1.
    QCOMPARE(bad.exitCode, 2);
    QVERIFY2(bad.err.contains("--interval takes a number of seconds, not -1"), bad.err.constData());
}

void ToolsTest::demoServerCountsChangesOfAPublishersFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("haberler.xml");
    // Truncating leaves no tail of longer old content, and f closes on return, so the next request
    // finds the file complete.
    auto write = [&](const QByteArray &content) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    };
    // Written before the start, since the server ends with code 1 when it cannot read its file.
    write("<Values><KonuSayisi>0</KonuSayisi></Values>");
    int port = 0;
    QProcess *demo = startDemo({ "--news", file }, &port);
    QVERIFY(port > 0);
    const QUrl status(QStringLiteral("http://127.0.0.1:%1/pelkora/haberstatus.xml").arg(port));
    const QUrl news(QStringLiteral("http://127.0.0.1:%1/pelkora/haberyeni.xml").arg(port));
    const auto counterNow = [&] { return ReadStatusDocument(fetch(status).body).counter.value_or(-1); };
    QCOMPARE(counterNow(), 1);
    // Asking again changes nothing: only new content moves the counter.
    QCOMPARE(counterNow(), 1);
    write("<Values><KonuSayisi>1</KonuSayisi><KonuSira1><KonuBaslik>Yeni</KonuBaslik></KonuSira1></Values>");
    // The running server picks up the new content by the next request and counts it once.
    QCOMPARE(counterNow(), 2);
    const NewsReadResult read = ReadNewsDocument(fetch(news).body);
    QVERIFY2(read.document, qPrintable(read.reason));
    QCOMPARE(read.document->items.at(1).KonuBaslik, QString("Yeni"));
    demo->kill();
    demo->waitForFinished();
}

// The programs and transfers need an event loop, though no windows, hence the core application.
QTEST_GUILESS_MAIN(ToolsTest)
#include "test_tools.moc"
