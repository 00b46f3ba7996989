/*
 * Checks how feed documents are fetched, from the HTTP request to the outcome handed back, against
 * servers on loopback addresses. The routes set up before the first test each play one server
 * behaviour, such as a prompt answer, an error, an oversized body or a redirect chain. A test
 * reaches them either through HttpFetcher, which adds its fixed wait, or through a bare Transfer
 * when a redirect or size limit is to decide. The last tests compare documents read during the
 * transfer with the same bytes read here, and feed hand-built answers straight to the decoder.
 */
#include "feed/curltransfer.h"
#include "feed/fetchprocess.h"
#include "feed/httpfetcher.h"
#include "feed/newsdocument.h"
#include "feed/newsfeed.h"
#include "tests/loopbackserver.h"
#include "tests/rawserver.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <optional>

using namespace pelkora;
using namespace std::chrono_literals;

namespace {

// Replaces the fetcher's default wait of more than four seconds wherever a test does not measure
// that default. The /slow route sleeps 400 ms longer than this, so changing it moves both sides
// together.
constexpr auto ShortWait = 700ms;
// Room for a 4 MiB body to reach the limit, or for a chain of six requests,
// on a loaded machine (under Wine beside the other tests each took longer
// than ShortWait).
constexpr auto RoomyWait = 4000ms;
// Atomic because the server's handler increments it on another thread while a test polls it.
std::atomic<int> slowRequests { 0 }; // what the server has begun to answer slowly
const std::string NewsXml
    = "<Values><KonuSayisi>1</KonuSayisi><KonuSira1><KonuBaslik>Yeni</KonuBaslik></KonuSira1></Values>";

// The same cases in this process (libcurl here) and through the fetch
// program, as the resident program fetches: PELKORA_TEST_TRANSFER=program.
std::unique_ptr<Transfer> makeTransfer()
{
    // Any other value, or none, selects the transfer in this process.
    if (qgetenv("PELKORA_TEST_TRANSFER") == "program")
        return std::make_unique<FetchProcess>(QString::fromUtf8(PELKORA_FETCH_PROGRAM));
    return std::make_unique<CurlTransfer>();
}

struct NullList : ListSink {
    // Starts at -1, which no list can report, so a list that was never filled differs from one set
    // to zero rows.
    int rows = -1;
    void setRowCount(int r) override { rows = r; }
    void setCell(int, int, const QString &) override { }
};

// Runs one fetch to its end and returns the outcome with the time it took.
std::optional<FetchOutcome> fetchOnce(
    HttpFetcher &fetcher, const QUrl &url, qint64 *elapsedMs = nullptr, ReadAs read = ReadAs::Body)
{
    // Stays empty when the fetch is refused or nothing is reported within 10 s; callers check for
    // a value before they look inside.
    std::optional<FetchOutcome> result;
    QElapsedTimer clock;
    clock.start();
    if (!fetcher.fetch(url, [&](const FetchOutcome &o) { result = o; }, read))
        return std::nullopt;
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);
    // Written only once the fetch was accepted. After a refusal the caller's variable keeps its
    // old value.
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    return result;
}

// Runs the transfer alone, without the fetcher's fixed wait, for what is
// the transfer's to decide (redirects, sizes): done as soon as it is, within
// RoomyWait.
std::optional<FetchOutcome> transferOnce(const QUrl &url, ReadAs read = ReadAs::Body)
{
    const std::unique_ptr<Transfer> transfer = makeTransfer();
    TransferLimits limits;
    limits.total = RoomyWait;
    // The same limit that the /large routes overrun, so those rows end by size and not by time.
    limits.maxBody = MaxDocumentBytes;
    limits.read = read;
    std::optional<FetchOutcome> result;
    if (!transfer->start(url, limits, [&](const FetchOutcome &o) { result = o; }))
        return std::nullopt;
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);
    return result;
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase before the rest, and takes a
// test's rows from the slot of the same name ending in _data. The servers are shared by all the
// tests, so what a route counts carries over from one test to the next.
class FetcherTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fastAnswerStillWaitsMoreThanFourSeconds();
    void reportsFailures_data();
    void reportsFailures();
    void failedFetchKeepsPreviousTable();
    void refusesSecondFetchWhileWaiting();
    void abandonedFetchNeverReports();
    void followsRedirectChains_data();
    void followsRedirectChains();
    void endlessHeaderIsDroppedAtItsLimit();
    void documentsComeBackRead_data();
    void documentsComeBackRead();
    void malformedDocumentAnswersAreFailures_data();
    void malformedDocumentAnswersAreFailures();

private:
    LoopbackServer server_;
    LoopbackServer otherHost_; // a second loopback address
    // Joins the path to the base as plain text, so the path has to bring its own leading slash.
    QUrl url(const char *path) const { return QUrl(QString::fromStdString(server_.base()) + path); }
};

void FetcherTest::initTestCase()
{
    auto &r = server_.routes();
    r.Get("/news", [](const httplib::Request &, httplib::Response &res) { res.set_content(NewsXml, "text/xml"); });
    r.Get("/missing", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    r.Get("/status", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<Values><DataChangeStatus>42</DataChangeStatus></Values>", "text/xml");
    });
    // Two items, one of them with Turkish letters in ISO-8859-9 and a
    // detail in CDATA, one with missing fields.
    r.Get("/news-latin5", [](const httplib::Request &, httplib::Response &res) {
        // The hex bytes are ISO-8859-9: \xdd\xfe is "İş" and \xe7\xf6z\xfcm\xfc is "çözümü", the
        // title documentsComeBackRead expects. A hex escape swallows every hex digit after it, so
        // new text directly behind one must not begin with 0-9 or a-f. Inside CDATA, &amp; stays
        // as written.
        res.set_content("<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Values><KonuSayisi>2</KonuSayisi>"
                        "<KonuSira1><KonuPath>http://h/1</KonuPath><KonuBaslik>\xdd\xfe \xe7\xf6z\xfcm\xfc</KonuBaslik>"
                        "<KonuBolum>\xdcye</KonuBolum><KonuTarih>01.01.2027</KonuTarih>"
                        "<KonuDetay><![CDATA[<b>\xc7ok</b> &amp;]]></KonuDetay></KonuSira1>"
                        "<KonuSira2><KonuBaslik>\xfd</KonuBaslik></KonuSira2></Values>",
            "text/xml");
    });
    r.Get("/error", [](const httplib::Request &, httplib::Response &res) {
        // Carries a perfectly good news document, so a test fails if the body is believed in spite
        // of the status.
        res.status = 500;
        res.set_content(NewsXml, "text/xml");
    });
    r.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
        ++slowRequests;
        // 700 + 400 = 1100 ms, so the answer comes after a fetch with ShortWait has given up.
        std::this_thread::sleep_for(ShortWait + 400ms);
        res.set_content(NewsXml, "text/xml");
    });
    r.Get("/notxml",
        [](const httplib::Request &, httplib::Response &res) { res.set_content("Bakımdayız", "text/plain"); });
    r.Get("/large", [](const httplib::Request &, httplib::Response &res) {
        // One byte over the limit, with the length announced in the header.
        res.set_content(std::string(MaxDocumentBytes + 1, 'x'), "text/xml");
    });
    r.Get("/large-chunked", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink &sink) {
            // The offset is what has been sent so far, and sending stops only when it is more than
            // one chunk past the limit. With a 4 MiB limit that makes 66 chunks of 64 KiB, so a
            // transfer that counts what arrives must meet the limit before the body ends.
            if (offset > MaxDocumentBytes + 65536) {
                sink.done();
                return true;
            }
            const std::string chunk(65536, 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    r.Get("/to-file", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("file:///etc/passwd"); });
    // Redirects to itself, so only a count of redirects can end it before the time runs out.
    r.Get("/loop", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop"); });
    // /hop/N redirects N times before the document.
    r.Get(R"(/hop/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        // The pattern admits digits alone, so stoi gets a number. /hop/3 leads through /hop/2 and
        // /hop/1 to /hop/0: three redirects, four requests.
        const int n = std::stoi(req.matches[1]);
        if (n == 0)
            res.set_content(NewsXml, "text/xml");
        else
            res.set_redirect("/hop/" + std::to_string(n - 1));
    });
    server_.start();
    otherHost_.routes().Get(
        "/news", [](const httplib::Request &, httplib::Response &res) { res.set_content(NewsXml, "text/xml"); });
    otherHost_.start("127.0.0.2");
    const std::string other = otherHost_.base() + "/news";
    // Added last because it needs the other server's address, read after that server has started.
    // The address is captured by value, as the route outlives this function's local string.
    r.Get("/to-other-host", [other](const httplib::Request &, httplib::Response &res) { res.set_redirect(other); });
}

// The loopback answer arrives almost at once, so the measured time is the fetcher's own wait. The
// 10 s allowed in fetchOnce has to stay above that wait.
void FetcherTest::fastAnswerStillWaitsMoreThanFourSeconds()
{
    HttpFetcher fetcher(makeTransfer()); // the program's own wait
    qint64 ms = 0;
    const auto outcome = fetchOnce(fetcher, url("/news"), &ms);
    QVERIFY(outcome);
    QVERIFY2(outcome->ok(), qPrintable(outcome->failure));
    QCOMPARE(outcome->body, QByteArray::fromStdString(NewsXml));
    QVERIFY2(ms > 4000, QByteArray::number(ms));
}

// The failure column holds a part of the expected text, not all of it. Size and redirect-count
// rows use the transfer alone with its longer limit, since under ShortWait a loaded machine could
// report the timeout instead.
void FetcherTest::reportsFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("waitMs"); // the fetcher's; 0: the transfer alone
    const int shortWait = int(ShortWait.count());
    QTest::newRow("404") << "/missing"
                         << "HTTP 404" << shortWait;
    QTest::newRow("500 with a body") << "/error"
                                     << "HTTP 500" << shortWait;
    QTest::newRow("slower than the wait") << "/slow"
                                          << "not finished within the wait" << shortWait;
    QTest::newRow("too large") << "/large"
                               << "larger than" << 0;
    QTest::newRow("too large without length") << "/large-chunked"
                                              << "larger than" << 0;
    QTest::newRow("redirect to a file") << "/to-file"
                                        << "redirect to file: refused" << shortWait;
    QTest::newRow("redirect loop") << "/loop"
                                   << "more than 5 redirects" << 0;
    // The expected words are libcurl's own for a failed connection, so this row depends on the
    // library's wording.
    QTest::newRow("unreachable") << "unreachable"
                                 << "Couldn't connect to server" << shortWait;
    QTest::newRow("not http") << "file:///etc/hostname"
                              << "not an http or https address" << shortWait;
}

void FetcherTest::reportsFailures()
{
    QFETCH(QString, path);
    QFETCH(QString, failure);
    QFETCH(int, waitMs);
    QUrl target = url(path.toUtf8().constData());
    if (path == "unreachable") {
        QTcpServer closed; // a port that was free a moment ago and is closed now
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port has to be read before close(), after which serverPort() gives 0.
        target = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort()));
        closed.close();
    } else if (path.contains(':')) {
        // A path with a colon is a whole address and is used as it stands; the server's own paths
        // contain none.
        target = QUrl(path);
    }
    HttpFetcher fetcher { makeTransfer(), std::chrono::milliseconds(waitMs) };
    qint64 ms = 0;
    const auto outcome = waitMs ? fetchOnce(fetcher, target, &ms) : transferOnce(target);
    QVERIFY(outcome);
    QVERIFY2(!outcome->ok(), qPrintable(QString::number(outcome->body.size())));
    QVERIFY(outcome->body.isEmpty());
    QVERIFY2(outcome->failure.contains(failure), qPrintable(outcome->failure));
    // A failure is held back until the wait ends too: a 404 that arrives in a few milliseconds is
    // still reported only after 700. For the transfer alone both numbers are 0 and the check says
    // nothing.
    QVERIFY2(ms >= waitMs, QByteArray::number(ms)); // Windows' timers may fire on the very millisecond
}

// The order of the paths matters: the first fetch fills the table, then an unreadable document and
// an HTTP error each get a chance to spoil it.
void FetcherTest::failedFetchKeepsPreviousTable()
{
    HttpFetcher fetcher(makeTransfer(), ShortWait);
    NewsFeed feed;
    NullList list;
    for (const char *path : { "/news", "/notxml", "/missing" }) {
        feed.beginNewsFetch();
        const auto outcome = fetchOnce(fetcher, url(path), nullptr, ReadAs::NewsDocument);
        QVERIFY(outcome);
        feed.finishNewsFetch(*outcome, list);
    }
    QCOMPARE(feed.FeedLoaded, qint16(0));
    QCOMPARE(feed.ItemCount(), 1.0);
    // Items are counted from 1; index 0 holds no news item.
    QCOMPARE(feed.table().at(1).KonuBaslik, QString("Yeni"));
    // The list is given one row more than there are items, so 2 for the single item.
    QCOMPARE(list.rows, 2);
}

void FetcherTest::refusesSecondFetchWhileWaiting()
{
    HttpFetcher fetcher(makeTransfer(), ShortWait);
    int calls = 0;
    QVERIFY(fetcher.fetch(url("/news"), [&](const FetchOutcome &) { ++calls; }));
    QVERIFY(fetcher.busy());
    // Adds 100 rather than 1, so a report to the refused callback would show as 101 and not pass
    // for a repeated first one.
    QVERIFY(!fetcher.fetch(url("/news"), [&](const FetchOutcome &) { calls += 100; }));
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    QVERIFY(!fetcher.busy());
    // A refused fetch's answer, had it been posted, comes before a later fetch's.
    QVERIFY(fetchOnce(fetcher, url("/news")));
    QCOMPARE(calls, 1);
}

void FetcherTest::abandonedFetchNeverReports()
{
    // Declared outside the block so that it outlives the fetcher, and checked after the fetcher is
    // destroyed, which covers a report made during destruction as well.
    bool called = false;
    {
        HttpFetcher fetcher(makeTransfer(), ShortWait);
        // Other tests request /slow too, so the count is compared with its value at this point and
        // not with zero.
        const int before = slowRequests;
        QVERIFY(fetcher.fetch(url("/slow"), [&](const FetchOutcome &) { called = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(slowRequests > before, 10000); // abandoned while the server answers
        fetcher.abandon();
        QVERIFY(!fetcher.busy());
        // Time is the point here: past the fetch's own wait, whose end must not report.
        QTest::qWait(static_cast<int>(ShortWait.count()) + 200);
        // A new fetch works after an abandoned one.
        const auto outcome = fetchOnce(fetcher, url("/news"));
        QVERIFY(outcome && outcome->ok());
    }
    QVERIFY(!called);
}

// Brackets the limit: five redirects still deliver the document, the sixth is refused. An empty
// failure means that the news document is expected as the body.
void FetcherTest::followsRedirectChains_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("failure");
    QTest::newRow("3 hops") << "/hop/3"
                            << "";
    QTest::newRow("5 hops") << "/hop/5"
                            << "";
    QTest::newRow("6 hops") << "/hop/6"
                            << "more than 5 redirects";
    QTest::newRow("another loopback address") << "/to-other-host"
                                              << "";
}

void FetcherTest::followsRedirectChains()
{
    QFETCH(QString, path);
    QFETCH(QString, failure);
    const auto outcome = transferOnce(url(path.toUtf8().constData()));
    QVERIFY(outcome);
    // Compared whole, unlike in reportsFailures, so a successful chain must leave the failure text
    // empty.
    QCOMPARE(outcome->failure, failure);
    QCOMPARE(outcome->body, failure.isEmpty() ? QByteArray::fromStdString(NewsXml) : QByteArray());
}

// The failure must name the header: giving up because the wait ran out would not pass.
void FetcherTest::endlessHeaderIsDroppedAtItsLimit()
{
    EndlessHeaderServer endless;
    HttpFetcher fetcher(makeTransfer(), ShortWait);
    const auto outcome = fetchOnce(fetcher, QUrl(QString::fromStdString(endless.base()) + "/x"));
    QVERIFY(outcome);
    QVERIFY2(outcome->failure.contains("header"), qPrintable(outcome->failure));
    // The connection is closed, not read on behind the program's back.
    QTRY_COMPARE_WITH_TIMEOUT(endless.closed.load(), 1, 10000);
    // The shift binds tighter than the comparison, so the bound is 16 MiB. It limits how much the
    // server could push out before the connection was closed.
    QVERIFY2(endless.sent < 16 << 20, QByteArray::number(endless.sent.load()));
}

// What the resident program gets of a document, the fetch program having read
// it: the same items, counter or reason as this process reads from the body.
void FetcherTest::documentsComeBackRead_data()
{
    QTest::addColumn<QByteArray>("path");
    // Holds a ReadAs as an int; the test casts it back.
    QTest::addColumn<int>("read");
    QTest::newRow("a news document") << QByteArray("/news-latin5") << int(ReadAs::NewsDocument);
    QTest::newRow("a refused news document") << QByteArray("/notxml") << int(ReadAs::NewsDocument);
    QTest::newRow("a status document") << QByteArray("/status") << int(ReadAs::StatusDocument);
    // Well-formed XML of the wrong kind: the reader's verdict has to match, whatever it is.
    QTest::newRow("a news document as status") << QByteArray("/news") << int(ReadAs::StatusDocument);
    QTest::newRow("a failed fetch") << QByteArray("/missing") << int(ReadAs::NewsDocument);
}

// Fetches the same path twice, once as raw bytes and once already read, then reads the raw bytes
// here as the reference. A document that is refused is no failed transfer: both failure texts stay
// equal and the refusal stands in the reason.
void FetcherTest::documentsComeBackRead()
{
    QFETCH(QByteArray, path);
    QFETCH(int, read);
    const auto as = ReadAs(read);
    const auto body = transferOnce(url(path.constData()));
    const auto outcome = transferOnce(url(path.constData()), as);
    QVERIFY(body && outcome);
    QCOMPARE(outcome->failure, body->failure);
    // Without a body there was nothing to read, so neither result may be present.
    if (!body->ok()) {
        QVERIFY(!outcome->news && !outcome->status);
        return;
    }
    if (as == ReadAs::NewsDocument) {
        const NewsReadResult here = ReadNewsDocument(body->body);
        QVERIFY(outcome->news && !outcome->status);
        QCOMPARE(outcome->news->reason, here.reason);
        QCOMPARE(outcome->news->document.has_value(), here.document.has_value());
        if (here.document) {
            QCOMPARE(outcome->news->document->ItemCount, here.document->ItemCount);
            QCOMPARE(outcome->news->document->items, here.document->items);
            // Only the /news-latin5 row gets this far with a document, so its title can be written
            // out here; it also proves that the encoding was honoured.
            QCOMPARE(here.document->items.at(1).KonuBaslik, QStringLiteral("İş çözümü"));
        }
    } else {
        const StatusReadResult here = ReadStatusDocument(body->body);
        QVERIFY(outcome->status && !outcome->news);
        QCOMPARE(outcome->status->counter, here.counter);
        QCOMPARE(outcome->status->reason, here.reason);
    }
}

// The fetch program's answer is read as strictly as the body it carried
// before: a document of another shape is no document.
void FetcherTest::malformedDocumentAnswersAreFailures_data()
{
    QTest::addColumn<QCborMap>("answer");
    // Fills index 0 of every item list, since the real items begin at index 1.
    const QCborArray empty { "", "", "", "", "" };
    const QCborArray good { empty, QCborArray { "p", "b", "c", "t", "d" } };
    const auto news = [](const QCborValue &count, const QCborArray &items) {
        return QCborMap { { "news", QCborMap { { "count", count }, { "items", items } } } };
    };
    // Shows that the shape built here is accepted, so the rows below fail for their own defect.
    // The test recognises this row by the start of its name.
    QTest::newRow("a readable one, to start from") << news(1.0, good);
    QTest::newRow("an item of four fields") << news(1.0, QCborArray { empty, QCborArray { "p", "b", "c", "t" } });
    QTest::newRow("a field that is no text") << news(1.0, QCborArray { empty, QCborArray { "p", "b", 3, "t", "d" } });
    QTest::newRow("a count below zero") << news(-1.0, good);
    QTest::newRow("a count that is no number") << news("1", good);
    // Even a count of zero needs the entry at index 0, so an empty list is refused.
    QTest::newRow("no items at all") << news(0.0, QCborArray {});
    QCborArray tooMany;
    // Runs from 0 through MaxItemCount + 1, which appends MaxItemCount + 2 entries: index 0 and
    // one item more than the maximum.
    for (int i = 0; i <= int(MaxItemCount) + 1; ++i)
        tooMany.append(empty);
    QTest::newRow("more items than a document may hold") << news(1.0, tooMany);
    // A refusal has to say why; an empty reason gives neither a document nor an explanation.
    QTest::newRow("an empty reason") << QCborMap { { "news", QCborMap { { "reason", "" } } } };
    // An answer carries a read document or a raw body, not both.
    QTest::newRow("news and a body") << QCborMap { { "news", QCborMap { { "reason", "r" } } }, { "body", QByteArray("x") } };
    QTest::newRow("a counter that is text") << QCborMap { { "status", QCborMap { { "counter", "7" } } } };
    QTest::newRow("a status with nothing in it") << QCborMap { { "status", QCborMap {} } };
}

void FetcherTest::malformedDocumentAnswersAreFailures()
{
    QFETCH(QCborMap, answer);
    // Goes through real CBOR bytes, the form in which decode receives an answer.
    const FetchOutcome outcome = FetchProcess::decode(answer.toCborValue().toCbor());
    if (QByteArray(QTest::currentDataTag()).startsWith("a readable one")) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.failure));
        QVERIFY(outcome.news && outcome.news->document);
        QCOMPARE(outcome.news->document->items.at(1).KonuDetay, QStringLiteral("d"));
        // What is written is read back the same.
        const FetchOutcome again = FetchProcess::decode(FetchProcess::encode(outcome));
        QVERIFY(again.news && again.news->document);
        QCOMPARE(again.news->document->items, outcome.news->document->items);
        return;
    }
    QVERIFY(!outcome.ok());
    // Nothing half-read may be left behind: a caller that looks only at the documents must find
    // none.
    QVERIFY(!outcome.news && !outcome.status);
    QVERIFY2(outcome.failure.contains("unreadable"), qPrintable(outcome.failure));
}

// Supplies a QCoreApplication, whose event loop the waits above rely on, without needing a
// display.
QTEST_GUILESS_MAIN(FetcherTest)
#include "test_fetcher.moc"
