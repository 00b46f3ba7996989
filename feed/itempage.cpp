#include "feed/itempage.h"

#include <QRegularExpression>

#include <algorithm>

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
    const qsizetype start = page.lastIndexOf(ScriptOpen);
    if (start < 0)
        return std::nullopt;
    QString link;
    for (qsizetype i = start + ScriptOpen.size(); i < page.size(); ++i) {
        const QChar c = page[i];
        if (c == u'\'') {
            if (page.mid(i, ScriptClose.size()) != ScriptClose)
                return std::nullopt;
            return link;
        }
        if (c != u'\\') {
            link += c;
        } else if (page.mid(i, 4) == QLatin1String("\\x3C")) {
            link += u'<';
            i += 3;
        } else if (i + 1 < page.size()) {
            link += page[++i];
        }
    }
    return std::nullopt;
}

namespace {

// The character references an attribute value may hold, resolved as a
// browser resolves them for the few that matter in an address.
QString DecodeAttribute(const QString &value)
{
    static const QRegularExpression reference(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|amp|quot|apos|lt|gt);?"));
    QString out;
    qsizetype at = 0;
    for (auto it = reference.globalMatch(value); it.hasNext();) {
        const auto m = it.next();
        out += value.mid(at, m.capturedStart() - at);
        const QString name = m.captured(1);
        char32_t c = 0;
        if (name.startsWith(u'#'))
            c = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(nullptr, 16)
                                                                        : name.mid(1).toUInt();
        else
            c = name == u"amp" ? U'&' : name == u"quot" ? U'"' : name == u"apos" ? U'\'' : name == u"lt" ? U'<' : U'>';
        out += c > 0 && c <= 0x10FFFF ? QString::fromUcs4(&c, 1) : QString(QChar::ReplacementCharacter);
        at = m.capturedEnd();
    }
    return out + value.mid(at);
}

} // namespace

bool SameAddress(const QUrl &a, const QUrl &b)
{
    auto decoded = [](const QUrl &u) {
        QUrl plain = u.adjusted(QUrl::StripTrailingSlash);
        if (plain.path() == u"/")
            plain.setPath(QString()); // the engine writes "http://host/" for "http://host"
        return QUrl::fromPercentEncoding(plain.toEncoded());
    };
    return a.isValid() && b.isValid() && decoded(a) == decoded(b);
}

QStringList AnchorHrefs(const QString &html)
{
    // As an HTML parser reads the markup: comments, declarations and the
    // text of raw-text elements hold no tags, and a tag's attributes are
    // read one by one with their quoting, so a "<a href" written inside any
    // of those is no link.
    QStringList hrefs;
    const qsizetype n = html.size();
    auto isSpace = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n)
            break;
        i = lt + 1;
        if (html.mid(i, 3) == QLatin1String("!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 3);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (html[i] == u'!' || html[i] == u'?' || html[i] == u'/') {
            // A declaration, processing instruction or end tag: up to its '>'.
            const qsizetype end = html.indexOf(u'>', i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (!html[i].isLetter())
            continue; // a '<' that opens no tag is text
        qsizetype j = i;
        while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>')
            ++j;
        const QString name = html.mid(i, j - i).toLower();
        // The attributes, up to the tag's end.
        QString href;
        bool hasHref = false;
        while (j < n && html[j] != u'>') {
            while (j < n && (isSpace(html[j]) || html[j] == u'/'))
                ++j;
            const qsizetype a = j;
            while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>' && html[j] != u'=')
                ++j;
            const QString attribute = html.mid(a, j - a).toLower();
            while (j < n && isSpace(html[j]))
                ++j;
            QString value;
            if (j < n && html[j] == u'=') {
                ++j;
                while (j < n && isSpace(html[j]))
                    ++j;
                if (j < n && (html[j] == u'"' || html[j] == u'\'')) {
                    const QChar quote = html[j];
                    const qsizetype end = html.indexOf(quote, j + 1);
                    value = html.mid(j + 1, (end < 0 ? n : end) - j - 1);
                    j = end < 0 ? n : end + 1;
                } else {
                    const qsizetype v = j;
                    while (j < n && !isSpace(html[j]) && html[j] != u'>')
                        ++j;
                    value = html.mid(v, j - v);
                }
            }
            if (attribute == QLatin1String("href") && !hasHref) { // the first one counts
                hasHref = true;
                href = value;
            }
            if (attribute.isEmpty() && j < n && html[j] != u'>')
                ++j; // a stray character: on
        }
        i = j < n ? j + 1 : n;
        if (name == QLatin1String("a") && hasHref)
            hrefs << DecodeAttribute(href).trimmed();
        // Raw text up to the element's own end tag: no tags in it.
        static const QStringList rawText { QStringLiteral("script"), QStringLiteral("style"),
            QStringLiteral("textarea"), QStringLiteral("title"), QStringLiteral("xmp"), QStringLiteral("iframe"),
            QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("noscript"),
            QStringLiteral("plaintext") };
        if (rawText.contains(name)) {
            if (name == QLatin1String("plaintext"))
                break;
            const qsizetype end = html.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
        }
    }
    return hrefs;
}

bool AddressStandsInPage(const QString &page, const QUrl &url)
{
    const auto link = PageLink(page);
    if (!link)
        return false;
    if (SameAddress(QUrl(*link), url))
        return true;
    for (const QString &href : AnchorHrefs(PageDetail(page)))
        if (SameAddress(QUrl(href), url))
            return true;
    return false;
}

namespace {

// The text a reader sees of a piece of HTML, in order, as far as `limit`
// characters: tags, comments and declarations left out, and the contents of
// the elements that show none (scripts, styles). Stops reading once it has
// enough, so its work is bounded by the limit, not by the HTML's size.
QString VisibleText(const QString &html, qsizetype limit)
{
    QString text;
    bool blank = false;
    auto append = [&](const QString &run) {
        for (const QChar c : run) {
            if (text.size() >= limit)
                return;
            if (c.category() == QChar::Other_Format)
                continue; // marks that reorder or hide: nothing to read
            if (c.isSpace() || c.category() == QChar::Other_Control) {
                blank = !text.isEmpty();
                continue;
            }
            if (blank)
                text += u' ';
            blank = false;
            text += c;
        }
    };
    auto isSpace = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
    static const QStringList hidden { QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("title"),
        QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("noscript"), QStringLiteral("iframe") };
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n && text.size() < limit) {
        qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0)
            lt = n;
        if (lt > i) // at most what the limit can still take, a reference's length over
            append(DecodeAttribute(html.mid(i, std::min(lt - i, 16 * (limit - text.size()) + 16))));
        if (lt >= n)
            break;
        i = lt + 1;
        if (html.mid(i, 3) == QLatin1String("!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 3);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i < n && (html[i] == u'!' || html[i] == u'?' || html[i] == u'/')) {
            // A declaration or an end tag: a blank where a block ends.
            const qsizetype end = html.indexOf(u'>', i);
            static const QRegularExpression inlineEnd(QStringLiteral(
                "^/(a|b|i|u|s|em|strong|span|font|small|big|sub|sup|code|mark)\\s*$"),
                QRegularExpression::CaseInsensitiveOption);
            if (!inlineEnd.match(html.mid(i, std::min<qsizetype>((end < 0 ? n : end) - i, 16))).hasMatch())
                blank = blank || !text.isEmpty();
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (i >= n || !html[i].isLetter()) {
            append(QStringLiteral("<"));
            continue;
        }
        qsizetype j = i;
        while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>')
            ++j;
        const QString name = html.mid(i, j - i).toLower();
        // To the tag's end; a quoted value may hold '>'.
        while (j < n && html[j] != u'>') {
            if (html[j] == u'=') {
                ++j;
                while (j < n && isSpace(html[j]))
                    ++j;
                if (j < n && (html[j] == u'"' || html[j] == u'\'')) {
                    const qsizetype end = html.indexOf(html[j], j + 1);
                    j = end < 0 ? n : end + 1;
                    continue;
                }
            }
            ++j;
        }
        i = j < n ? j + 1 : n;
        static const QStringList inline_ { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("i"),
            QStringLiteral("u"), QStringLiteral("s"), QStringLiteral("em"), QStringLiteral("strong"),
            QStringLiteral("span"), QStringLiteral("font"), QStringLiteral("small"), QStringLiteral("big"),
            QStringLiteral("sub"), QStringLiteral("sup"), QStringLiteral("code"), QStringLiteral("mark") };
        if (!inline_.contains(name))
            blank = blank || !text.isEmpty();
        if (hidden.contains(name)) {
            const qsizetype end = html.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
        }
    }
    return text;
}

} // namespace

QString PlainPage(const QString &page)
{
    const QString text = VisibleText(PageDetail(page), PlainTextLimit);
    // A break opportunity (a zero-width space) in every 40 characters
    // without a blank, so that no word is wider than the pane.
    QString broken;
    broken.reserve(text.size() + text.size() / 40 + 1);
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u' ' ? 0 : run + 1;
        if (run > 40) {
            broken += QChar(0x200B);
            run = 1;
        }
        broken += c;
    }
    const QString html = PageHtml(page);
    const qsizetype script = PageLink(page) ? html.lastIndexOf(ScriptOpen) : html.size();
    return AboutPrefix + QStringLiteral("<p>") + broken.toHtmlEscaped() + QStringLiteral("</p>") + html.mid(script);
}

QString ItemPage(const NewsItem &item, PageVariant variant)
{
    return AboutPrefix + item.KonuDetay + ScriptOpen + EscapeScriptLink(item.KonuPath) + ScriptClose
        + (variant == PageVariant::List ? ListAnchor : AlertAnchor);
}

std::optional<QString> ItemPage(const ItemTable &table, qint64 n, PageVariant variant)
{
    if (n < 0 || static_cast<std::size_t>(n) >= table.size())
        return std::nullopt;
    return ItemPage(table[static_cast<std::size_t>(n)], variant);
}

QString PageHtml(const QString &page)
{
    return page.startsWith(AboutPrefix) ? page.mid(AboutPrefix.size()) : page;
}

QString PageDetail(const QString &page)
{
    const QString html = PageHtml(page);
    if (!PageLink(page))
        return html;
    return html.left(html.lastIndexOf(ScriptOpen));
}

} // namespace pelkora
