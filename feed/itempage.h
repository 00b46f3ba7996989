#pragma once
#include "feed/newsitem.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pelkora {

enum class PageVariant { List, Alert };

// The link written inside a single-quoted script string: backslash and
// apostrophe escaped, '<' as \x3C so it can never close the script element.
QString EscapeScriptLink(const QString &link);

// The link a page's script opens, read back from the page's text: the
// inverse of EscapeScriptLink on the page's last script piece.
std::optional<QString> PageLink(const QString &page);

// Whether two addresses name the same resource once the engine's canonical
// form (percent escapes, a trailing slash) is set aside.
bool SameAddress(const QUrl &a, const QUrl &b);


// The page shown for one item, "about:" prefix included.
QString ItemPage(const NewsItem &item, PageVariant variant);

// Same, for item n of a table; nothing when n lies outside it.
std::optional<QString> ItemPage(const ItemTable &table, qint64 n, PageVariant variant);

inline constexpr const char *PlaceholderPage = "about:Veriler Bekleniyor...";

// What an HTML view is given for a page address: the text after "about:".
QString PageHtml(const QString &page);

// What follows an item page's detail: the script piece and "Detay için
// tıklayınız.". Nothing for a page that is no item page.
QString PageTrailer(const QString &page);

// A page address for a piece of HTML: "about:" before it.
QString AboutPage(const QString &html);

// An item page's detail alone, without the script piece and the "Detay için
// tıklayınız." text after it: for a view that runs no script. A page that is
// no item page is given whole.
QString PageDetail(const QString &page);

} // namespace pelkora
