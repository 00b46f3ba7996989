#include "feed/itempage.h"

#include <QRegularExpression>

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

bool AddressStandsInPage(const QString &page, const QUrl &url)
{
    const auto link = PageLink(page);
    if (!link)
        return false;
    if (SameAddress(QUrl(*link), url))
        return true;
    const QString detail = PageDetail(page);
    static const QRegularExpression href(
        QStringLiteral(R"re(<a\b[^>]*?\shref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = href.globalMatch(detail); it.hasNext();) {
        const auto m = it.next();
        const QString value = m.captured(1) + m.captured(2) + m.captured(3);
        if (SameAddress(QUrl(DecodeAttribute(value).trimmed()), url))
            return true;
    }
    return false;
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
