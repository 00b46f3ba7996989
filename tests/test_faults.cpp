// The controller over real HTTP against a server that misbehaves in every way
// it can: the program keeps what it showed and recovers once the server is sound.
#include "feed/curltransfer.h"
#include "feed/fetchprocess.h"
#include "controller/controller.h"
#include "feed/httpfetcher.h"
#include "feed/itempage.h"
#include "tests/fakeshell.h"
#include "tests/loopbackserver.h"
#include "tests/rawserver.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <atomic>
#include <mutex>

using namespace pelkora;
using namespace pelkora::test;
using namespace std::chrono_literals;

namespace {

// The fetcher's time limit, from which other numbers here follow: the slow server sleeps 400 ms
// longer than this, and the test bounds a whole check by two such waits and a margin.
constexpr auto Wait = 600ms; // roomy enough for a loaded two-core machine

// Refused and EndlessHeader are made by the address the fetch is sent to (see baseFor); the other
// faults are made by serve on the sound server.
enum class Fault {
    None,
    Refused,
    NotFound,
    ServerError,
    RedirectLoop,
    RedirectToFile,
    SlowFirstByte,
    Trickle,
    Truncated,
    Huge,
    HugeChunked,
    NotXml,
    EntityBomb,
    WrongEncoding,
    Empty,
    EndlessHeader,
    HugeHeader
};

// Each entity holds ten of the one before: a is 10 characters, b 100, and so on up to i with 10^9.
// The document uses i twice, so fewer than a thousand bytes would expand to two thousand million
// characters.
const std::string EntityBomb = R"(<?xml version="1.0"?>
<!DOCTYPE Values [
 <!ENTITY a "aaaaaaaaaa">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
 <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
 <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
 <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
 <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
 <!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">
]>
<Values><KonuSayisi>&i;</KonuSayisi><DataChangeStatus>&i;</DataChangeStatus></Values>)";

// Serves one document, sound or with the fault it is told.
void serve(Fault fault, const std::string &sound, const httplib::Request &, httplib::Response &res)
{
    switch (fault) {
    // Refused and EndlessHeader reach another address, so their labels here just complete the
    // switch.
    case Fault::None:
    case Fault::Refused:
    case Fault::EndlessHeader:
        res.set_content(sound, "text/xml");
        return;
    case Fault::NotFound:
        res.status = 404;
        return;
    // The body is the sound document, so the status code alone tells that the answer must not be
    // used.
    case Fault::ServerError:
        res.status = 500;
        res.set_content(sound, "text/xml");
        return;
    // The /loop route redirects to itself, so following it ends only at a redirect limit or at the
    // time limit.
    case Fault::RedirectLoop:
        res.set_redirect("/loop");
        return;
    case Fault::RedirectToFile:
        res.set_redirect("file:///etc/passwd");
        return;
    // Nothing is sent for 600 + 400 = 1000 ms, well past the fetcher's wait.
    case Fault::SlowFirstByte:
        std::this_thread::sleep_for(Wait + 400ms);
        res.set_content(sound, "text/xml");
        return;
    case Fault::Trickle:
        // Eight bytes every 150 ms make about 32 bytes in the 600 ms wait. Data keeps arriving, so
        // a limit that starts anew with each piece would not end this fetch; the limit must cover
        // the whole transfer.
        res.set_chunked_content_provider("text/xml", [sound](size_t offset, httplib::DataSink &sink) {
            if (offset >= sound.size()) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(150ms);
            return sink.write(sound.data() + offset, std::min<size_t>(8, sound.size() - offset));
        });
        return;
    case Fault::Truncated:
        // The full length is promised and half of it sent, so the client can tell that the body is
        // short.
        res.set_content_provider(sound.size(), "text/xml", [sound](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset > 0)
                return false; // drop the connection half way
            return sink.write(sound.data(), sound.size() / 2);
        });
        return;
    case Fault::Huge:
        // The length, 50 MiB, is announced up front, so a size limit can act before the body
        // arrives.
        res.set_content_provider(50u << 20, "text/xml", [](size_t offset, size_t length, httplib::DataSink &sink) {
            static const std::string block(1 << 16, 'x');
            // The smaller of the two keeps the write inside both the block and the length still
            // owed.
            return sink.write(block.data(), std::min(length, block.size() - offset % block.size()));
        });
        return;
    case Fault::HugeChunked:
        // Without an announced length the size shows only by counting what arrives. A block is
        // 65544 bytes, so the body ends after 800 of them.
        res.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink &sink) {
            static const std::string block = "<Values>" + std::string(1 << 16, ' ');
            if (offset >= (50u << 20)) {
                sink.done();
                return true;
            }
            return sink.write(block.data(), block.size());
        });
        return;
    case Fault::NotXml:
        // The status is still 200: only the content shows that this is no feed.
        res.set_content("<html><body>Bakım çalışması</body>", "text/html");
        return;
    case Fault::EntityBomb:
        res.set_content(EntityBomb, "text/xml");
        return;
    case Fault::WrongEncoding:
        // The document's bytes follow unchanged, so they are not in the encoding that the
        // declaration names.
        res.set_content("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + sound, "text/xml");
        return;
    case Fault::Empty:
        res.set_content("", "text/xml");
        return;
    case Fault::HugeHeader: // 1 MiB of header lines, then a sound document
        // Distinct names keep the lines apart: 1024 values of 1000 bytes each. The document after
        // them is sound, so the size of the header is the one thing to refuse.
        for (int i = 0; i < 1024; ++i)
            res.set_header("X-Pad-" + std::to_string(i), std::string(1000, 'a'));
        res.set_content(sound, "text/xml");
        return;
    }
}

// The resident's transfer, the fetch program; in this process under Wine,
// which takes about a second to start a process, longer than these waits.
std::unique_ptr<Transfer> residentTransfer()
{
#ifdef Q_OS_WIN
    return std::make_unique<CurlTransfer>();
#else
    return std::make_unique<FetchProcess>(QString::fromUtf8(PELKORA_FETCH_PROGRAM));
#endif
}

// Fetches through the real fetcher; each document can be pointed at another server.
struct SwitchableFetch : FetchPort {
    // An empty newsBase or statusBase means that the document comes from base.
    QString base, newsBase, statusBase;
    HttpFetcher fetcher { residentTransfer(), Wait };
    bool fetch(Document which, std::function<void(const FetchOutcome &)> done) override
    {
        const QString &other = which == Document::News ? newsBase : statusBase;
        const QString path = which == Document::News ? "/pelkora/haberyeni.xml" : "/pelkora/haberstatus.xml";
        // The address and the way of reading must be chosen for the same document, since the two
        // have different content.
        return fetcher.fetch(QUrl((other.isEmpty() ? base : other) + path), std::move(done),
            which == Document::News ? ReadAs::NewsDocument : ReadAs::StatusDocument);
    }
    void abandon() override { fetcher.abandon(); }
};

} // namespace

// QTest stores the column's values in QVariant, which needs the type registered. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Fault)

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keepsEverythingAndRecovers_data();
    void keepsEverythingAndRecovers();

private:
    // The server's handlers read both strings on threads of their own, hence the lock.
    void setDocs(const QByteArray &news, qint64 counter)
    {
        std::lock_guard lock(mutex_);
        news_ = news.toStdString();
        status_ = StatusXml(counter).toStdString();
    }
    // Calls the timer's handler directly instead of waiting for real ticks; five calls are enough
    // to start a check. qWaitFor keeps the event loop running so the fetch can finish, and the
    // result is false if the check is still going after 20 seconds.
    bool runCheck(Rig &, Controller &c)
    {
        for (int i = 0; i < 5; ++i)
            c.Timer1_Timer();
        return QTest::qWaitFor([&] { return !c.checking(); }, 20000);
    }

    // Where a fault sends the fetch instead of the sound server.
    QString baseFor(Fault fault) const
    {
        if (fault == Fault::Refused)
            return closedBase_;
        if (fault == Fault::EndlessHeader)
            return QString::fromStdString(endless_.base());
        // Empty sends the fetch to the sound server, where serve makes the fault.
        return {};
    }

    LoopbackServer server_;
    EndlessHeaderServer endless_;
    QString closedBase_;
    // Guards news_ and status_. The faults are atomic instead, as the test changes them while
    // server threads may read them.
    std::mutex mutex_;
    std::string news_, status_;
    std::atomic<Fault> newsFault_ { Fault::None }, statusFault_ { Fault::None };
};

void FaultsTest::initTestCase()
{
    auto &r = server_.routes();
    r.Get("/pelkora/haberyeni.xml", [this](const httplib::Request &q, httplib::Response &s) {
        // The document is copied under the lock and served after its release: serve may sleep or
        // stream for long, and setDocs would have to wait for it.
        std::string doc;
        {
            std::lock_guard lock(mutex_);
            doc = news_;
        }
        serve(newsFault_, doc, q, s);
    });
    r.Get("/pelkora/haberstatus.xml", [this](const httplib::Request &q, httplib::Response &s) {
        std::string doc;
        {
            std::lock_guard lock(mutex_);
            doc = status_;
        }
        serve(statusFault_, doc, q, s);
    });
    r.Get("/loop", [](const httplib::Request &, httplib::Response &s) { s.set_redirect("/loop"); });
    server_.start();
    // The system picks a free port, and the listener closes when this function returns. The
    // address then has nobody listening, so connections to it are refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    closedBase_ = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
}

void FaultsTest::keepsEverythingAndRecovers_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("connection refused") << Fault::Refused;
    QTest::newRow("HTTP 404") << Fault::NotFound;
    QTest::newRow("HTTP 500") << Fault::ServerError;
    QTest::newRow("redirect loop") << Fault::RedirectLoop;
    QTest::newRow("redirect to file:") << Fault::RedirectToFile;
    QTest::newRow("slow first byte") << Fault::SlowFirstByte;
    QTest::newRow("trickle past the wait") << Fault::Trickle;
    QTest::newRow("truncated body") << Fault::Truncated;
    QTest::newRow("50 MiB body") << Fault::Huge;
    QTest::newRow("50 MiB chunked body") << Fault::HugeChunked;
    QTest::newRow("not XML") << Fault::NotXml;
    QTest::newRow("entity bomb") << Fault::EntityBomb;
    QTest::newRow("wrong encoding declaration") << Fault::WrongEncoding;
    QTest::newRow("empty 200 answer") << Fault::Empty;
    QTest::newRow("header that never ends") << Fault::EndlessHeader;
    QTest::newRow("1 MiB of header, then a document") << Fault::HugeHeader;
}

void FaultsTest::keepsEverythingAndRecovers()
{
    QFETCH(Fault, fault);
    // The members outlive a row, and a failed check returns early, so a fault may be left over
    // from the row before.
    newsFault_ = Fault::None;
    statusFault_ = Fault::None;
    setDocs(NewsXml(2), 0);
    Rig rig; // its fake fetch is replaced by real HTTP below
    SwitchableFetch fetch;
    fetch.base = QString::fromStdString(server_.base());
    Controller c(rig.shell, rig.timer1, rig.timer2, fetch);
    rig.shell.controller = &c;
    c.Form_Load();
    // The first load runs asynchronously; the visible window marks its end.
    QVERIFY(QTest::qWaitFor([&] { return rig.shell.windowVisible; }, 10000));
    QCOMPARE(c.feed().ItemCount(), 2.0);
    // Copies, not references, so that later changes in the controller or the shell show up in the
    // comparisons.
    const ItemTable table = c.feed().table();
    const auto cells = rig.shell.cells;
    const QString detail = rig.shell.detail;

    // First the status document fails, then the news document after a grown counter.
    setDocs(NewsXml(3), 5);
    for (bool newsOnly : { false, true }) {
        // The first pass breaks both documents. The second leaves the status document sound; its
        // counter, 5 against the stored 0, sends the check on to the broken news document.
        statusFault_ = newsOnly ? Fault::None : fault;
        newsFault_ = fault;
        fetch.statusBase = newsOnly ? QString() : baseFor(fault);
        fetch.newsBase = baseFor(fault);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(runCheck(rig, c));
        // However the server behaves, a check ends with its waits.
        QVERIFY2(clock.elapsed() < 2 * Wait.count() + 1500, QByteArray::number(clock.elapsed()));
        QCOMPARE(c.feed().table(), table);
        QCOMPARE(rig.shell.cells, cells);
        QCOMPARE(rig.shell.detail, detail);
        // Still 0 even after the second pass read a 5. Had the counter been stored without its
        // news, the check after recovery would see no change and raise no alert.
        QCOMPARE(c.LastChangeStatus, qint64(0));
        // The check timer is back at its interval and the alert's timer is off, so a failed check
        // neither stops later ones nor alerts.
        QCOMPARE(rig.timer1.value, 60000);
        QCOMPARE(rig.timer2.value, 0);
    }

    // Sound again: the next check raises the alert with the new document.
    statusFault_ = newsFault_ = Fault::None;
    fetch.statusBase = fetch.newsBase = QString();
    QVERIFY(runCheck(rig, c));
    QCOMPARE(c.LastChangeStatus, qint64(5));
    QCOMPARE(c.feed().ItemCount(), 3.0);
    QCOMPARE(rig.shell.cells.size(), std::size_t(3));
    // The alert opens on item 3, the highest number, which is the one the new document added.
    QCOMPARE(rig.shell.detail, *ItemPage(c.feed().table(), 3, PageVariant::Alert));
    QCOMPARE(rig.timer2.value, 2000);
}

// The waits need an event loop but no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(FaultsTest)
#include "test_faults.moc"
