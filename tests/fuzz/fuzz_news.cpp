// libFuzzer target: reading a news document, handing it over as the fetch
// program does, filling the list, building pages.
#include "feed/fetchprocess.h"
#include "feed/itempage.h"
#include "feed/newsfeed.h"
#include "feed/readfetched.h"

#include <cstdint>
#include <cstdlib>

namespace {
struct CountingList : pelkora::ListSink {
    int rows = 0;
    void setRowCount(int r) override { rows = r; }
    void setCell(int row, int column, const QString &) override
    {
        if (row < 1 || row >= rows || column < 0 || column > 2)
            std::abort(); // never the header, never column 3, never past the rows
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace pelkora;
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    NewsFeed feed;
    CountingList list;
    feed.beginNewsFetch();
    const FetchOutcome read = ReadFetched({ body, {} }, ReadAs::NewsDocument);
    const QByteArray answer = FetchProcess::encode(read);
    // What the fetch program writes stays within what the resident takes
    // from it (three times the body, and the heads of the items), and reads
    // back as it was.
    if (std::size_t(answer.size()) > 3 * size + (std::size_t(MaxItemCount) + 1) * 128 + 64 * 1024)
        std::abort();
    const FetchOutcome handed = FetchProcess::decode(answer);
    if (!handed.news || handed.news->reason != read.news->reason
        || handed.news->document.has_value() != read.news->document.has_value()
        || (read.news->document && handed.news->document->items != read.news->document->items))
        std::abort();
    feed.finishNewsFetch(handed, list);
    if (feed.FeedLoaded == -1) {
        const ItemTable &table = feed.table();
        if (table.size() != static_cast<std::size_t>(feed.ItemCount()) + 1
            || list.rows != static_cast<int>(table.size()))
            std::abort();
        for (const NewsItem &item : table) {
            // The link a page opens is always exactly the item's link.
            if (PageLink(ItemPage(item, PageVariant::List)) != item.KonuPath)
                std::abort();
        }
    }
    return 0;
}
