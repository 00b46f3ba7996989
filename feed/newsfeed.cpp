/*
 * Turns the outcome of a finished fetch into feed state. A failed fetch or a refused document
 * clears FeedLoaded and returns the reason before the stored table is touched, so the earlier
 * items remain; an accepted document replaces count and table and then fills the list.
 */
#include "feed/newsfeed.h"

namespace pelkora {

void FillNewsList(const ItemTable &items, ListSink &list)
{
    // Index 0 is the empty entry, so a table of 4 entries puts items 3, 2, 1 in rows 1, 2, 3.
    const int count = static_cast<int>(items.size()) - 1;
    list.setRowCount(count + 1);
    int row = 0;
    for (int j = count; j >= 1; --j) {
        ++row;
        list.setCell(row, 0, items[j].KonuBaslik);
        list.setCell(row, 1, items[j].KonuBolum);
        list.setCell(row, 2, items[j].KonuTarih);
    }
}

QString NewsFeed::finishNewsFetch(const FetchOutcome &outcome, ListSink &list)
{
    if (!outcome.ok()) {
        FeedLoaded = 0;
        return outcome.failure;
    }
    NewsReadResult read = ReadNewsDocument(outcome.body);
    if (!read.document) {
        FeedLoaded = 0;
        return read.reason;
    }
    itemCount_ = read.document->ItemCount;
    table_ = std::move(read.document->items);
    FillNewsList(*table_, list);
    return {};
}

qint64 NewsFeed::finishStatusFetch(const FetchOutcome &outcome, QString *reason)
{
    QString why = outcome.failure;
    std::optional<qint64> counter;
    if (outcome.ok()) {
        StatusReadResult read = ReadStatusDocument(outcome.body);
        counter = read.counter;
        why = read.reason;
    }
    if (reason)
        *reason = why;
    if (!counter) {
        FeedLoaded = 0;
        return 0;
    }
    return *counter;
}

} // namespace pelkora
