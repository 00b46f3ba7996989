#pragma once
// What the resident program reads of a page it gave the windows: the links
// a click may open, and its text. As an HTML5 parser reads them, with the
// parser's character references, in time that grows with the page's
// length alone.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pelkora {

// Whether an address may leave a page to the desktop's browser: it is the
// item's own link, or it stands as an href of a link in the item's detail.
bool AddressStandsInPage(const QString &page, const QUrl &url);
// The href of each <a> element of a piece of HTML, as a parser reads it
// (entities decoded): none from comments, scripts or other attributes.
QStringList AnchorHrefs(const QString &html);

// The page with its detail as plain text, at most PlainTextLimit
// characters, each run of white space one blank and a break opportunity in
// every long word; the item's link and "Detay için tıklayınız." after it as
// before. For a page the windows could not show: text this short lays out at
// once whatever the detail was.
QString PlainPage(const QString &page);
inline constexpr qsizetype PlainTextLimit = 4000;

} // namespace pelkora
