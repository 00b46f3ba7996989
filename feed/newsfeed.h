#pragma once
#include "feed/fetchoutcome.h"
#include "feed/newsdocument.h"

#include <QString>

#include <optional>

namespace pelkora {

// The news list as the feed sees it: rows counted from 0, the header row 0.
class ListSink {
public:
    virtual ~ListSink() = default;
    virtual void setRowCount(int rows) = 0;
    virtual void setCell(int row, int column, const QString &text) = 0;
};

// Writes row r with item ItemCount + 1 - r: the newest item in row 1.
void FillNewsList(const ItemTable &items, ListSink &list);

// The items of the last news document read, and the outcome flag of the last
// fetch. A refused document changes only FeedLoaded. The outcomes carry the
// documents read (ReadFetched): a fetch that was not asked to read one is a
// failure here.
class NewsFeed {
public:
    void beginNewsFetch() { FeedLoaded = -1; }
    // Returns the reason when the document was refused.
    QString finishNewsFetch(const FetchOutcome &outcome, ListSink &list);
    // The change counter, or 0 when the document failed.
    qint64 finishStatusFetch(const FetchOutcome &outcome, QString *reason = nullptr);

    bool hasTable() const { return table_.has_value(); }
    const ItemTable &table() const { return *table_; }
    double ItemCount() const { return itemCount_; }

    qint16 FeedLoaded = 0;

private:
    std::optional<ItemTable> table_;
    double itemCount_ = 0;
};

} // namespace pelkora
