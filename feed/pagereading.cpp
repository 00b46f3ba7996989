#include "feed/pagereading.h"

#include "feed/itempage.h"

#include <QRegularExpression>

#include <gumbo.h>

#include <algorithm>
#include <vector>

namespace pelkora {
namespace {

// The first element of a parsed document with the tag, by a walk that keeps
// its own stack (the tree is the parser's, of a string this file made).
const GumboNode *FirstElement(const GumboNode *root, GumboTag tag)
{
    std::vector<const GumboNode *> todo { root };
    while (!todo.empty()) {
        const GumboNode *node = todo.back();
        todo.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
            continue;
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag)
            return node;
        const GumboVector &children
            = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            todo.push_back(static_cast<const GumboNode *>(children.data[i - 1]));
    }
    return nullptr;
}

struct Parsed {
    explicit Parsed(const QByteArray &html) : output(gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), html.size())) { }
    ~Parsed() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
    GumboOutput *output;
};

// An attribute value as an HTML5 parser reads it, every named and numeric
// character reference resolved: the value goes to the parser in a tag of
// its own, quoted as it was, so that the rules for attributes hold (a
// reference without its semicolon before a letter or '=' stays as written).
// The tag's structure was read here; only its value is the parser's.
QString DecodeAttribute(const QString &value, QChar quote)
{
    if (!value.contains(u'&'))
        return value;
    const QByteArray q = quote.isNull() ? QByteArray() : QByteArray(1, char(quote.unicode()));
    const Parsed parsed("<a href=" + q + value.toUtf8() + q + ">");
    const GumboNode *a = FirstElement(parsed.output->document, GUMBO_TAG_A);
    const GumboAttribute *href = a ? gumbo_get_attribute(&a->v.element.attributes, "href") : nullptr;
    return href ? QString::fromUtf8(href->value) : QString();
}

// Text between tags as the parser reads it, its references resolved.
QString DecodeText(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    const Parsed parsed(text.toUtf8());
    const GumboNode *body = FirstElement(parsed.output->document, GUMBO_TAG_BODY);
    QString out;
    if (body)
        for (unsigned i = 0; i < body->v.element.children.length; ++i) {
            const auto *node = static_cast<const GumboNode *>(body->v.element.children.data[i]);
            if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE)
                out += QString::fromUtf8(node->v.text.text);
        }
    return out;
}

} // namespace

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
        QChar hrefQuote;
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
            QChar quoted;
            if (j < n && html[j] == u'=') {
                ++j;
                while (j < n && isSpace(html[j]))
                    ++j;
                if (j < n && (html[j] == u'"' || html[j] == u'\'')) {
                    const QChar quote = html[j];
                    quoted = quote;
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
                hrefQuote = quoted;
            }
            if (attribute.isEmpty() && j < n && html[j] != u'>')
                ++j; // a stray character: on
        }
        i = j < n ? j + 1 : n;
        if (name == QLatin1String("a") && hasHref)
            hrefs << DecodeAttribute(href, hrefQuote).trimmed();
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
            append(DecodeText(html.mid(i, std::min(lt - i, 16 * (limit - text.size()) + 16))));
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
    return AboutPage(QStringLiteral("<p>") + broken.toHtmlEscaped() + QStringLiteral("</p>") + PageTrailer(page));
}

} // namespace pelkora
