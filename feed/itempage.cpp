/*
 * Builds the "about:" page for a news item and takes such pages apart again. A page is the prefix,
 * the item's detail, a script piece holding the escaped link, and an anchor that runs the script.
 * PageLink finds that piece by its exact text, and PageTrailer and PageDetail cut there only when
 * PageLink succeeds, so building and reading must share the same constants.
 */
#include "feed/itempage.h"

namespace pelkora {
namespace {

const QString ScriptOpen = QStringLiteral("<SCRIPT LANGUAGE=JavaScript> function foo() { open('");
const QString ScriptClose = QStringLiteral("');} </SCRIPT>");
const QString ListAnchor = QStringLiteral(
    " <a style=\"cursor: pointer\"  onclick=foo();><u> <font color=blue> Detay için tıklayınız.</font></u></a>");
const QString AlertAnchor
    = QStringLiteral(" <a onclick=foo();><u> <font color=blue> Detay için tıklayınız.</font></u></a>");
const QString AboutPrefix = QStringLiteral("about:");

} // namespace

// For example, a'b<c becomes a\'b\x3Cc. With no raw '<' left, a link can't contain ScriptOpen
// either, which the search in PageLink relies on.
QString EscapeScriptLink(const QString &link)
{
    QString out;
    out.reserve(link.size() + 8);
    for (const QChar c : link) {
        if (c == u'\\' || c == u'\'') {
            out += u'\\';
            out += c;
        } else if (c == u'<') {
            out += QStringLiteral("\\x3C");
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QString> PageLink(const QString &page)
{
    // The last match is used because the detail comes earlier and may hold the same script text.
    const qsizetype start = page.lastIndexOf(ScriptOpen);
    if (start < 0)
        return std::nullopt;
    QString link;
    for (qsizetype i = start + ScriptOpen.size(); i < page.size(); ++i) {
        const QChar c = page[i];
        if (c == u'\'') {
            // An unescaped apostrophe ends the link, and is accepted only if ScriptClose follows
            // exactly.
            if (page.mid(i, ScriptClose.size()) != ScriptClose)
                return std::nullopt;
            return link;
        }
        if (c != u'\\') {
            link += c;
        } else if (page.mid(i, 4) == QLatin1String("\\x3C")) {
            link += u'<';
            // Together with the loop's own step this passes all four characters of \x3C.
            i += 3;
        } else if (i + 1 < page.size()) {
            link += page[++i];
        }
    }
    return std::nullopt;
}

bool SameAddress(const QUrl &a, const QUrl &b)
{
    auto decoded = [](const QUrl &u) {
        QUrl plain = u.adjusted(QUrl::StripTrailingSlash);
        if (plain.path() == u"/")
            plain.setPath(QString()); // the engine writes "http://host/" for "http://host"
        // Decoding the whole address makes %2F and a plain slash compare equal.
        return QUrl::fromPercentEncoding(plain.toEncoded());
    };
    return a.isValid() && b.isValid() && decoded(a) == decoded(b);
}

QString ItemPage(const NewsItem &item, PageVariant variant)
{
    return AboutPrefix + item.KonuDetay + ScriptOpen + EscapeScriptLink(item.KonuPath) + ScriptClose
        + (variant == PageVariant::List ? ListAnchor : AlertAnchor);
}

std::optional<QString> ItemPage(const ItemTable &table, qint64 n, PageVariant variant)
{
    // Index 0 passes and gives a page for the table's empty entry.
    if (n < 0 || static_cast<std::size_t>(n) >= table.size())
        return std::nullopt;
    return ItemPage(table[static_cast<std::size_t>(n)], variant);
}

QString PageHtml(const QString &page)
{
    return page.startsWith(AboutPrefix) ? page.mid(AboutPrefix.size()) : page;
}

QString PageTrailer(const QString &page)
{
    const QString html = PageHtml(page);
    return PageLink(page) ? html.mid(html.lastIndexOf(ScriptOpen)) : QString();
}

QString AboutPage(const QString &html)
{
    return AboutPrefix + html;
}

QString PageDetail(const QString &page)
{
    const QString html = PageHtml(page);
    if (!PageLink(page))
        return html;
    // The cut is measured in html, since positions in page are shifted by the prefix.
    return html.left(html.lastIndexOf(ScriptOpen));
}

} // namespace pelkora
