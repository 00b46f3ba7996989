// pelkora-check: shows a publisher what the program makes of a document.
#include "buildconfig.h"
#include "feed/curltransfer.h"
#include "feed/httpfetcher.h"
#include "feed/itempage.h"
#include "feed/newsfeed.h"
#include "feed/readfetched.h"
#include "tools/jsonwriter.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif
#include <vector>

using namespace pelkora;

namespace {

// Takes the place of the program's list and keeps the cells as text. Row 0 exists in rows, but
// setCell drops what is written to it and reportNews starts at row 1. setRowCount clears earlier
// cells and keeps at least that one row, so a count of 0 leaves a report without rows.
struct RecordingList : ListSink {
    std::vector<std::array<QString, 3>> rows;
    void setRowCount(int count) override { rows.assign(static_cast<std::size_t>(std::max(count, 1)), {}); }
    void setCell(int row, int column, const QString &text) override
    {
        if (row > 0 && static_cast<std::size_t>(row) < rows.size() && column >= 0 && column < 3)
            rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    }
};

// Output goes out piece by piece, so memory stays that of one item however
// large the report; a failed write ends the program with WriteFailed.
struct WriteFailed { };

// JsonOut sends its output through here. stdout is buffered, so a full disk may show only in a
// later call or in the fflush of main.
void print(const QByteArray &json)
{
    if (std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout)
        != static_cast<std::size_t>(json.size()))
        throw WriteFailed {};
}

// What the program reads past without a word, for the publisher to know.
QList<QByteArray> newsWarnings(const QByteArray &body)
{
    QList<QByteArray> out;
    const NewsReadResult read = ReadNewsDocument(body);
    // reportNews has already returned for a refused document; this keeps the dereferences below
    // valid.
    if (!read.document)
        return out;
    if (!read.document->countIsNumber)
        out << "KonuSayisi holds no number: read as 0, the list is empty";
    for (int n : read.document->missingItems)
        out << "KonuSayisi names item " + QByteArray::number(n) + " but there is no KonuSira" + QByteArray::number(n)
                + ": its row shows \"???\"";
    // Indexed by item number, with slot 0 unused, so the numbers in missingItems must be below
    // items.size().
    std::vector<bool> missing(read.document->items.size());
    for (int n : read.document->missingItems)
        missing[static_cast<std::size_t>(n)] = true;
    // Missing items are passed over: they have had their own warning above and would otherwise get
    // a second one for the path.
    for (std::size_t n = 1; n < read.document->items.size(); ++n)
        if (!missing[n] && read.document->items[n].KonuPath == QLatin1String(MissingField))
            out << "item " + QByteArray::number(static_cast<qulonglong>(n))
                    + " has no KonuPath: \"Detay i\xc3\xa7in t\xc4\xb1klay\xc4\xb1n\xc4\xb1z.\" opens nothing";
    return out;
}

// Lets NewsFeed read the outcome and fill the recording list, then writes what both hold as one
// object. Every beginObject and beginArray needs its end, innermost first, also on the early
// return for a refusal.
int reportNews(const FetchOutcome &outcome, JsonOut &out)
{
    NewsFeed feed;
    RecordingList list;
    feed.beginNewsFetch();
    const QString reason = feed.finishNewsFetch(ReadFetched(outcome, ReadAs::NewsDocument), list);
    out.beginObject();
    // -1 is the loaded state; for anything else the object holds only FeedLoaded 0 and the reason,
    // and the exit status becomes 1.
    if (feed.FeedLoaded != -1) {
        out.key("FeedLoaded");
        out.value("0");
        out.key("reason");
        out.value(JsonString(reason));
        out.end();
        return 1;
    }
    const ItemTable &items = feed.table();
    out.key("FeedLoaded");
    out.value("-1");
    out.key("ItemCount");
    out.value(QByteArray::number(static_cast<qint64>(feed.ItemCount())));
    out.key("items");
    out.beginArray();
    for (const NewsItem &it : items) {
        out.beginObject();
        // The first pair is spelled out so the compiler can deduce the list's type from it; the
        // pointers spare copies of the texts.
        for (const auto &[name, text] : { std::pair { "KonuPath", &it.KonuPath }, { "KonuBaslik", &it.KonuBaslik },
                 { "KonuBolum", &it.KonuBolum }, { "KonuTarih", &it.KonuTarih }, { "KonuDetay", &it.KonuDetay } }) {
            out.key(name);
            out.value(JsonString(*text));
        }
        out.end();
    }
    out.end();
    out.key("rows");
    out.beginArray();
    for (std::size_t r = 1; r < list.rows.size(); ++r) {
        out.beginArray(true);
        for (const QString &cell : list.rows[r])
            out.value(JsonString(cell));
        out.end();
    }
    out.end();
    out.key("listPages");
    out.beginArray();
    for (const NewsItem &it : items)
        out.value(JsonString(ItemPage(it, PageVariant::List)));
    out.end();
    out.key("alertPage");
    // The alert page is made from the last entry of the table, so the table must not be empty
    // here.
    out.value(JsonString(ItemPage(items.back(), PageVariant::Alert)));
    out.key("warnings");
    out.beginArray();
    for (const QByteArray &w : newsWarnings(outcome.body))
        out.value(JsonString(QString::fromUtf8(w)));
    out.end();
    out.end();
    return 0;
}

// Writes the counter, and a reason with it when the document was refused or the counter was not a
// number. In both cases the counter printed is 0 and the exit status 1, so 0 without a reason is a
// real zero. A counter of "abc" gives 0, a reason and status 1; a counter of "0" gives 0 and
// status 0.
int reportStatus(const FetchOutcome &outcome, JsonOut &out)
{
    NewsFeed feed;
    QString reason;
    const qint64 counter = feed.finishStatusFetch(ReadFetched(outcome, ReadAs::StatusDocument), &reason);
    // Only a body that was fetched and accepted is read again; a reason already given is not
    // overwritten.
    if (reason.isEmpty() && outcome.ok()) {
        // The program reads a counter with no number in it as 0, which it
        // takes as no news: the publisher has to hear of it.
        if (const StatusReadResult read = ReadStatusDocument(outcome.body); !read.counterIsNumber)
            reason = QStringLiteral("DataChangeStatus \"%1\" holds no number: the program reads it as 0")
                         .arg(read.counterText.left(80));
    }
    out.beginObject();
    out.key("counter");
    out.value(QByteArray::number(reason.isEmpty() ? counter : 0));
    if (!reason.isEmpty()) {
        out.key("reason");
        out.value(JsonString(reason));
    }
    out.end();
    return reason.isEmpty() ? 0 : 1;
}

int usage(std::FILE *to = stderr)
{
    std::fputs("usage: pelkora-check [--pretty] news|status FILE|URL\n"
               "       pelkora-check --help | --version\n"
               "  Reads a news or status document from a file, or fetches it from an\n"
               "  http(s) address exactly as the program does, and prints what the\n"
               "  program makes of it as one JSON object: on one line into a pipe or a\n"
               "  file, laid out for reading on a terminal or with --pretty.\n"
               "Exit status: 0 read, 1 refused (or a counter read as 0), 2 bad usage,\n"
               "  an unreadable file or an unsupported address, 3 the output could not\n"
               "  be written, 4 out of memory.\n"
               "An address goes through the proxy set in https_proxy, http_proxy or\n"
               "  all_proxy (unless no_proxy leaves it out), else the one of the\n"
               "  desktop's or the system's settings; which one is said on stderr.\n",
        to);
    // Help that was asked for goes to stdout and succeeds; the same text after a mistake goes to
    // stderr with 2.
    return to == stdout ? 0 : 2;
}

// "ftp://...", "file:///...", "host:port/...": an address, but not one the
// program fetches. A single letter before the colon is a Windows drive.
bool looksLikeOtherAddress(const QString &source)
{
    // At least two characters must stand before the colon, so a drive letter is not taken for a
    // scheme. hostPort adds what cannot be a scheme, such as a host that starts with a digit.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    static const QRegularExpression hostPort(QStringLiteral("^[^/:]+:[0-9]+(/|$)"));
    return scheme.match(source).hasMatch() || hostPort.match(source).hasMatch();
}

} // namespace

// Checks the arguments, turns the source into a FetchOutcome from the network or a file, and hands
// it to one of the two report functions. A failed write leaves it as an exception, which main
// turns into the exit status.
static int run(int argc, char **argv)
{
    // Parsed before any application exists: the one for a fetch comes later.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption prettyOption(QStringLiteral("pretty"));
    parser.addOptions({ help, version, prettyOption });
    // parse only returns false on a mistake, where process would exit by itself and needs an
    // application.
    if (!parser.parse(arguments))
        return usage();
    if (parser.isSet(help))
        return usage(stdout);
    if (parser.isSet(version)) {
        std::printf("pelkora-check %d.%d.%d\n", build::VersionMajor, build::VersionMinor, build::VersionRevision);
        return 0;
    }
    const bool pretty = parser.isSet(prettyOption) || isatty(fileno(stdout));
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2 || (args[0] != u"news" && args[0] != u"status"))
        return usage();
    const bool news = args[0] == u"news";
    const QString source = args[1];
    JsonOut out(print, pretty);
    auto report = [&](const FetchOutcome &o) { return news ? reportNews(o, out) : reportStatus(o, out); };

    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"))) {
        QCoreApplication app(argc, argv);
        const QUrl url(source, QUrl::StrictMode);
        if (!url.isValid()) {
            std::fprintf(stderr, "pelkora-check: not a valid address: %s\n", qPrintable(source));
            return 2;
        }
        HttpFetcher fetcher(std::make_unique<CurlTransfer>());
        FetchOutcome outcome;
        // The outcome is copied out because report needs it after the callback has returned. It
        // has to arrive while exec runs, as quit does nothing before that.
        fetcher.fetch(url, [&](const FetchOutcome &o) {
            outcome = o;
            QCoreApplication::quit();
        });
        app.exec();
        if (!outcome.proxy.isEmpty())
            std::fprintf(stderr, "pelkora-check: through the proxy %s\n", qPrintable(outcome.proxy));
        // Reported outside the event loop, where a failed write may unwind.
        return report(outcome);
    }
    // An existing file wins, so a file with a colon in its name can still be read.
    if (looksLikeOtherAddress(source) && !QFile::exists(source)) {
        std::fprintf(stderr, "pelkora-check: unsupported address %s: only http:// and https:// are fetched\n",
            qPrintable(source));
        return 2;
    }

    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pelkora-check: cannot read %s: %s\n", qPrintable(source), qPrintable(file.errorString()));
        return 2;
    }
    // Read one byte past the limit so an oversized file is refused as a body would be.
    const QByteArray body = file.read(static_cast<qint64>(MaxDocumentBytes) + 1);
    // After a failed read body may be empty or cut short, which would otherwise be reported as the
    // document's own content.
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "pelkora-check: cannot read %s: %s\n", qPrintable(source), qPrintable(file.errorString()));
        return 2;
    }
    return report(FetchOutcome { body, {} });
}

int main(int argc, char **argv)
{
    // A closed pipe is a failed write to report, not a signal to die of.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
    // Has to come before the first output, as earlier lines would still get CR LF.
    _setmode(_fileno(stdout), _O_BINARY); // JSON lines end in LF, as everywhere
#endif
    try {
        const int code = run(argc, argv);
        // Output still in the buffer is written here, so a failure that print could not see still
        // ends in status 3 and not in run's code.
        if (std::fflush(stdout) != 0)
            throw WriteFailed {};
        return code;
    } catch (const WriteFailed &) {
        std::fprintf(stderr, "pelkora-check: cannot write the output: %s\n", std::strerror(errno));
        return 3;
    } catch (const std::bad_alloc &) {
        std::fputs("pelkora-check: out of memory\n", stderr);
        return 4;
    }
}
