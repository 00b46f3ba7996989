// pelkora-check: shows a publisher what the program makes of a document.
#include "httpfetcher.h"
#include "itempage.h"
#include "jsonwriter.h"
#include "newsfeed.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

using namespace pelkora;

namespace {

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

void print(const QByteArray &json)
{
    if (std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout)
        != static_cast<std::size_t>(json.size()))
        throw WriteFailed {};
}

int reportNews(const FetchOutcome &outcome)
{
    NewsFeed feed;
    RecordingList list;
    feed.beginNewsFetch();
    const QString reason = feed.finishNewsFetch(outcome, list);
    if (feed.FeedLoaded != -1) {
        print("{\"FeedLoaded\": 0, \"reason\": " + JsonString(reason) + "}\n");
        return 1;
    }
    const ItemTable &items = feed.table();
    const auto n = static_cast<qint64>(feed.ItemCount());
    print("{\"FeedLoaded\": -1, \"ItemCount\": " + QByteArray::number(n) + ", \"items\": [");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const NewsItem &it = items[i];
        print(i ? ", " : "");
        print("{\"KonuPath\": " + JsonString(it.KonuPath) + ", \"KonuBaslik\": " + JsonString(it.KonuBaslik)
            + ", \"KonuBolum\": " + JsonString(it.KonuBolum) + ", \"KonuTarih\": " + JsonString(it.KonuTarih)
            + ", \"KonuDetay\": ");
        print(JsonString(it.KonuDetay) + "}");
    }
    print("], \"rows\": [");
    for (std::size_t r = 1; r < list.rows.size(); ++r) {
        const auto &row = list.rows[r];
        print(r > 1 ? ", " : "");
        print("[" + JsonString(row[0]) + ", " + JsonString(row[1]) + ", " + JsonString(row[2]) + "]");
    }
    print("], \"listPages\": [");
    for (std::size_t i = 0; i < items.size(); ++i) {
        print(i ? ", " : "");
        print(JsonString(ItemPage(items[i], PageVariant::List)));
    }
    print("], \"alertPage\": " + JsonString(ItemPage(items.back(), PageVariant::Alert)) + "}\n");
    return 0;
}

int reportStatus(const FetchOutcome &outcome)
{
    NewsFeed feed;
    QString reason;
    const qint64 counter = feed.finishStatusFetch(outcome, &reason);
    if (!reason.isEmpty()) {
        print("{\"counter\": 0, \"reason\": " + JsonString(reason) + "}\n");
        return 1;
    }
    print("{\"counter\": " + QByteArray::number(counter) + "}\n");
    return 0;
}

int usage()
{
    std::fputs("usage: pelkora-check news|status FILE|URL\n"
               "  Reads a news or status document from a file, or fetches it from an\n"
               "  http(s) address exactly as the program does, and prints what the\n"
               "  program makes of it as one JSON object.\n"
               "Exit status: 0 read, 1 refused, 2 bad usage or unreadable file,\n"
               "  3 the output could not be written, 4 out of memory.\n",
        stderr);
    return 2;
}

} // namespace

static int run(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    const QByteArray kind = argv[1];
    if (kind != "news" && kind != "status")
        return usage();
    const QString source = QString::fromLocal8Bit(argv[2]);
    auto report = [&](const FetchOutcome &o) { return kind == "news" ? reportNews(o) : reportStatus(o); };

    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"))) {
        QCoreApplication app(argc, argv);
        const QUrl url(source, QUrl::StrictMode);
        if (!url.isValid()) {
            std::fprintf(stderr, "pelkora-check: not a valid address: %s\n", argv[2]);
            return 2;
        }
        HttpFetcher fetcher;
        FetchOutcome outcome;
        fetcher.fetch(url, [&](const FetchOutcome &o) {
            outcome = o;
            QCoreApplication::quit();
        });
        app.exec();
        // Reported outside the event loop, where a failed write may unwind.
        return report(outcome);
    }

    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pelkora-check: cannot read %s: %s\n", argv[2], qPrintable(file.errorString()));
        return 2;
    }
    // Read one byte past the limit so an oversized file is refused as a body would be.
    const QByteArray body = file.read(static_cast<qint64>(MaxDocumentBytes) + 1);
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "pelkora-check: cannot read %s: %s\n", argv[2], qPrintable(file.errorString()));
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
    try {
        const int code = run(argc, argv);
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
