#include "feed/pagereading.h"

#include "feed/itempage.h"

#include <gumbo.h>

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

// One pass over a piece of HTML as a parser reads its markup: comments,
// declarations and the text of raw-text elements hold no tags, and a tag's
// attributes are read one by one with their quoting, so a "<a href" written
// inside any of those is no link. Gives text(run) each run of text between
// tags (false reads no further) and tag(name, end, href, quote) each start
// or end tag, with the first href of a start tag as written and its quote.
template <typename Text, typename Tag>
void ReadMarkup(const QString &html, Text text, Tag tag)
{
    const qsizetype n = html.size();
    auto isSpace = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
    auto nameAt = [&](qsizetype j) {
        const qsizetype from = j;
        while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>')
            ++j;
        return html.mid(from, j - from).toLower();
    };
    qsizetype i = 0;
    qsizetype from = 0; // where the text not yet given starts
    auto give = [&](qsizetype to) { return to <= from || text(QStringView(html).sliced(from, to - from)); };
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n)
            break;
        i = lt + 1;
        const QChar c = html[i];
        if (!c.isLetter() && c != u'!' && c != u'?' && c != u'/')
            continue; // a '<' that opens no tag is text
        if (!give(lt))
            return;
        if (html.mid(i, 3) == QLatin1String("!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 3);
            i = from = end < 0 ? n : end + 3;
            continue;
        }
        if (!c.isLetter()) {
            // A declaration, processing instruction or end tag: up to its '>'.
            if (c == u'/')
                tag(nameAt(i + 1), true, nullptr, QChar());
            const qsizetype end = html.indexOf(u'>', i);
            i = from = end < 0 ? n : end + 1;
            continue;
        }
        const QString name = nameAt(i);
        qsizetype j = i + name.size();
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
                    quoted = html[j];
                    const qsizetype end = html.indexOf(quoted, j + 1);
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
        i = from = j < n ? j + 1 : n;
        tag(name, false, hasHref ? &href : nullptr, hrefQuote);
        // Raw text up to the element's own end tag: no tags in it.
        static const QStringList rawText { QStringLiteral("script"), QStringLiteral("style"),
            QStringLiteral("textarea"), QStringLiteral("title"), QStringLiteral("xmp"), QStringLiteral("iframe"),
            QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("noscript"),
            QStringLiteral("plaintext") };
        if (rawText.contains(name)) {
            const qsizetype end = name == QLatin1String("plaintext")
                ? -1
                : html.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
            i = from = end < 0 ? n : end;
        }
    }
    give(n);
}

} // namespace

QStringList AnchorHrefs(const QString &html)
{
    QStringList hrefs;
    ReadMarkup(
        html, [](QStringView) { return true; },
        [&](const QString &name, bool end, const QString *href, QChar quote) {
            if (!end && href && name == QLatin1String("a"))
                hrefs << DecodeAttribute(*href, quote).trimmed();
        });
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
// raw-text elements (scripts, styles). Stops reading once it has enough, so
// its work is bounded by the limit, not by the HTML's size.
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
    static const QStringList inline_ { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("i"),
        QStringLiteral("u"), QStringLiteral("s"), QStringLiteral("em"), QStringLiteral("strong"),
        QStringLiteral("span"), QStringLiteral("font"), QStringLiteral("small"), QStringLiteral("big"),
        QStringLiteral("sub"), QStringLiteral("sup"), QStringLiteral("code"), QStringLiteral("mark") };
    ReadMarkup(
        html,
        [&](QStringView run) {
            // At most what the limit can still take, a reference's length over.
            append(DecodeText(run.left(16 * (limit - text.size()) + 16).toString()));
            return text.size() < limit;
        },
        [&](const QString &name, bool, const QString *, QChar) {
            // A blank where a block starts or ends.
            if (!inline_.contains(name))
                blank = blank || !text.isEmpty();
        });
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
