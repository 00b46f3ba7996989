#pragma once
#include "feed/newsitem.h"
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace pelkora {

struct NewsDocument {
    double ItemCount = 0;
    ItemTable items;
    // What the program reads past, for a publisher's checker: the numbers
    // KonuSayisi names that have no KonuSira element, and whether KonuSayisi
    // held a number at all (it reads as 0 when it does not).
    std::vector<int> missingItems;
    bool countIsNumber = true;
};

// Either a document, or the precise reason it was refused.
struct NewsReadResult {
    std::optional<NewsDocument> document;
    QString reason;
};

struct StatusReadResult {
    std::optional<qint64> counter;
    QString reason;
    // False when DataChangeStatus held no number and the counter reads as 0.
    bool counterIsNumber = true;
    QString counterText; // as the document wrote it
};

// Larger bodies are refused: a feed of this kind is a few kilobytes.
inline constexpr std::size_t MaxDocumentBytes = 4 * 1024 * 1024;
inline constexpr double MaxItemCount = 10000;

NewsReadResult ReadNewsDocument(const QByteArray &body);
StatusReadResult ReadStatusDocument(const QByteArray &body);

} // namespace pelkora
