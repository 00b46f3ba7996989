#pragma once
#include <QString>

#include <vector>

namespace pelkora {

// One announcement; a field whose element is missing holds "???".
struct NewsItem {
    QString KonuPath;
    QString KonuBaslik;
    QString KonuBolum;
    QString KonuTarih;
    QString KonuDetay;
    friend bool operator==(const NewsItem &, const NewsItem &) = default;
};

inline constexpr const char *MissingField = "???";

// Items of one news document: index 0 is the empty entry, item n at index n.
using ItemTable = std::vector<NewsItem>;

} // namespace pelkora
