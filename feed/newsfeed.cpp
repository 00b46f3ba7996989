/*
 * Turns fetch outcomes into the stored item table, the displayed list and a change counter.
 * Failures put FeedLoaded at 0; success leaves it untouched, so after beginNewsFetch it stays -1.
 */
#include "feed/newsfeed.h"

namespace pelkora {

void FillNewsList(const ItemTable &items, ListSink &list)
{
    const int count = static_cast<int>(items.size()) - 1;
    list.setRowCount(count + 1);
    int row = 0;
    // With three items, row 1 gets item 3 and row 3 gets item 1; row 0 is left for the header.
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
    if (!outcome.news) {
        FeedLoaded = 0;
        return QStringLiteral("the document was not read");
    }
    const NewsReadResult &read = *outcome.news;
    if (!read.document) {
        FeedLoaded = 0;
        return read.reason;
    }
    // Reached only after every check, so a refused document leaves the previous table and list in
    // place.
    itemCount_ = read.document->ItemCount;
    table_ = read.document->items;
    FillNewsList(*table_, list);
    return {};
}

qint64 NewsFeed::finishStatusFetch(const FetchOutcome &outcome, QString *reason)
{
    QString why = outcome.failure;
    std::optional<qint64> counter;
    if (outcome.ok() && outcome.status) {
        counter = outcome.status->counter;
        why = outcome.status->reason;
    } else if (outcome.ok()) {
        why = QStringLiteral("the document was not read");
    }
    if (reason)
        *reason = why;
    // A document's counter may itself be 0, so the return value alone does not tell failure apart.
    if (!counter) {
        FeedLoaded = 0;
        return 0;
    }
    return *counter;
}

} // namespace pelkora
