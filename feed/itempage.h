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

// Whether an address may leave a page to the desktop's browser: it is the
// item's own link, or it stands as an href of a link in the item's detail.
bool AddressStandsInPage(const QString &page, const QUrl &url);
// The href of each <a> element of a piece of HTML, as a parser reads it
// (entities decoded): none from comments, scripts or other attributes.
QStringList AnchorHrefs(const QString &html);

// The page shown for one item, "about:" prefix included.
QString ItemPage(const NewsItem &item, PageVariant variant);

// Same, for item n of a table; nothing when n lies outside it.
std::optional<QString> ItemPage(const ItemTable &table, qint64 n, PageVariant variant);

inline constexpr const char *PlaceholderPage = "about:Veriler Bekleniyor...";

// What an HTML view is given for a page address: the text after "about:".
QString PageHtml(const QString &page);

// An item page's detail alone, without the script piece and the "Detay için
// tıklayınız." text after it: for a view that runs no script. A page that is
// no item page is given whole.
QString PageDetail(const QString &page);

// The page with its detail as plain text, at most PlainTextLimit
// characters, each run of white space one blank and a break opportunity in
// every long word; the item's link and "Detay için tıklayınız." after it as
// before. For a page the windows could not show: text this short lays out at
// once whatever the detail was.
QString PlainPage(const QString &page);
inline constexpr qsizetype PlainTextLimit = 4000;

} // namespace pelkora
