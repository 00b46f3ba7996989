#include "feed/newsdocument.h"

#include "feed/numberread.h"

#include <QStringDecoder>
#include <QStringView>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace pelkora {
namespace {

constexpr std::array<const char *, 5> FieldNames = { "KonuPath", "KonuBaslik", "KonuBolum", "KonuTarih", "KonuDetay" };
constexpr std::string_view ItemPrefix = "KonuSira";

QString lineAndColumn(const QByteArray &body, std::ptrdiff_t offset)
{
    offset = std::clamp<std::ptrdiff_t>(offset, 0, body.size());
    int line = 1;
    std::ptrdiff_t lineStart = 0;
    for (std::ptrdiff_t i = 0; i < offset; ++i)
        if (body.at(static_cast<qsizetype>(i)) == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return QStringLiteral("line %1, column %2").arg(line).arg(offset - lineStart + 1);
}

// Offset of the first byte that is not part of valid UTF-8, or -1. Qt says
// whether there is one; the place is looked for only then.
std::ptrdiff_t invalidUtf8(const QByteArray &b)
{
    if (QByteArrayView(b).isValidUtf8())
        return -1;
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    const std::ptrdiff_t n = b.size();
    for (std::ptrdiff_t i = 0; i < n;) {
        const unsigned c = p[i];
        int len;
        unsigned min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, min = 0x10000;
        } else {
            return i;
        }
        if (i + len > n)
            return i;
        unsigned cp = c & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += len;
    }
    return -1;
}

// The encoding named in the XML declaration, lower-cased; empty when none.
// Read by hand: QXmlStreamReader gives no StartDocument (so no encoding) for
// a declared encoding it has no codec for, which is the case to report.
QByteArray declaredEncoding(const QByteArray &body)
{
    const qsizetype start = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (body.mid(start, 5) != "<?xml")
        return {};
    const qsizetype end = body.indexOf("?>", start);
    const QByteArray decl = body.mid(start, end < 0 ? 200 : end - start);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return {};
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return {};
    const qsizetype close = decl.indexOf(decl[i], i + 1);
    return close < 0 ? QByteArray() : decl.mid(i + 1, close - i - 1).toLower();
}

// A body in a 16- or 32-bit encoding, as pugixml recognises one.
bool isWideEncoded(const QByteArray &b)
{
    if (b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF"))
        return true;
    return b.size() >= 2 && (b[0] == '\0' || b[1] == '\0');
}

// A Qt without ICU (as Qt's own Windows builds are) knows no legacy 8-bit
// codec; Windows itself converts its code pages, Turkish ones included.
// Nothing when the system has no converter for the name.
std::optional<QString> decodeWithSystem(const QByteArray &name, const QByteArray &body)
{
#ifdef Q_OS_WIN
    UINT codePage = 0;
    bool ok = false;
    if (name.startsWith("windows-") || name.startsWith("cp")) {
        codePage = name.mid(name.startsWith("cp") ? 2 : 8).toUInt(&ok);
        ok = ok && codePage >= 1250 && codePage <= 1258;
    } else if (name.startsWith("iso-8859-")) {
        const uint part = name.mid(9).toUInt(&ok);
        ok = ok && ((part >= 1 && part <= 9) || part == 13 || part == 15);
        codePage = 28590 + part;
    } else if (name == "latin5") {
        codePage = 28599;
        ok = true;
    }
    if (!ok || body.size() > std::numeric_limits<int>::max())
        return std::nullopt;
    const int size = static_cast<int>(body.size());
    const int chars = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, body.constData(), size, nullptr, 0);
    if (chars <= 0 && size > 0)
        return std::nullopt;
    QString text(chars, Qt::Uninitialized);
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, body.constData(), size,
        reinterpret_cast<wchar_t *>(text.data()), chars);
    return text;
#else
    Q_UNUSED(name);
    Q_UNUSED(body);
    return std::nullopt;
#endif
}

// Brings an 8-bit body to UTF-8 as its declaration says, or gives the reason
// it cannot be read. Declarations pugixml reads itself pass unchanged.
QString normaliseEncoding(const QByteArray &body, QByteArray &utf8, pugi::xml_encoding &encoding)
{
    encoding = pugi::encoding_auto;
    utf8 = body;
    if (isWideEncoded(body))
        return {};
    const QByteArray declared = declaredEncoding(body);
    if (declared.isEmpty() || declared == "utf-8" || declared == "utf8") {
        encoding = pugi::encoding_utf8;
        if (const std::ptrdiff_t bad = invalidUtf8(body); bad >= 0)
            return QStringLiteral("not valid UTF-8 at %1").arg(lineAndColumn(body, bad));
        return {};
    }
    if (declared == "iso-8859-1" || declared == "latin1")
        return {};
    if (declared.startsWith("utf-16") || declared.startsWith("utf-32") || declared.startsWith("ucs"))
        return QStringLiteral("encoding declared as %1 but the document is 8-bit").arg(QString::fromLatin1(declared));
    QStringDecoder decoder(declared.constData());
    QString text;
    if (decoder.isValid()) {
        text = decoder(body);
        if (decoder.hasError())
            return QStringLiteral("not valid %1").arg(QString::fromLatin1(declared));
    } else if (const auto decoded = decodeWithSystem(declared, body)) {
        text = *decoded;
    } else {
        return QStringLiteral("unsupported encoding %1").arg(QString::fromLatin1(declared.left(40)));
    }
    utf8 = text.toUtf8();
    encoding = pugi::encoding_utf8;
    return {};
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Offset of the first character XML 1.0 does not allow, written raw anywhere
// or as a character reference outside CDATA sections, comments and
// processing instructions (where "&#0;" is only text); -1 when none.
qsizetype forbiddenCharacter(QStringView t)
{
    const qsizetype n = t.size();
    // The raw character at i, and how many UTF-16 units it takes.
    auto rawAt = [&](qsizetype i, int &units) -> char32_t {
        units = 1;
        const char16_t c = t[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(t[i + 1].unicode())) {
            units = 2;
            return QChar::surrogateToUcs4(c, t[i + 1].unicode());
        }
        return c; // a lone surrogate is no character
    };
    for (qsizetype i = 0; i < n;) {
        QStringView literalEnd;
        if (t[i] == u'<') {
            const QStringView rest = t.sliced(i);
            if (rest.startsWith(u"<![CDATA["))
                literalEnd = u"]]>";
            else if (rest.startsWith(u"<!--"))
                literalEnd = u"-->";
            else if (rest.startsWith(u"<?"))
                literalEnd = u"?>";
        }
        qsizetype end = i + 1;
        if (!literalEnd.isEmpty()) {
            const qsizetype close = t.indexOf(literalEnd, i);
            end = close < 0 ? n : close + literalEnd.size();
        } else if (t[i] == u'&' && i + 1 < n && t[i + 1] == u'#') {
            const bool hex = i + 2 < n && t[i + 2] == u'x';
            qsizetype j = i + (hex ? 3 : 2);
            char32_t value = 0;
            bool overflow = false;
            for (; j < n; ++j) {
                const char16_t c = t[j].unicode();
                int digit = -1;
                if (c >= u'0' && c <= u'9')
                    digit = c - u'0';
                else if (hex && (c | 0x20) >= u'a' && (c | 0x20) <= u'f')
                    digit = (c | 0x20) - u'a' + 10;
                if (digit < 0)
                    break;
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
                overflow = overflow || value > 0x10FFFF;
                if (overflow)
                    value = 0x110000; // stays out of range however many digits follow
            }
            if (j < n && t[j] == u';' && (overflow || !isXmlChar(value)))
                return i;
        }
        for (int units = 1; i < end; i += units)
            if (!isXmlChar(rawAt(i, units)))
                return i;
    }
    return -1;
}

QString lineAndColumn(QStringView text, qsizetype offset)
{
    const qsizetype lineStart = text.first(offset).lastIndexOf(u'\n') + 1;
    return QStringLiteral("line %1, column %2").arg(text.first(offset).count(u'\n') + 1).arg(offset - lineStart + 1);
}

// The document as characters, for the check above: the UTF-8 it now is, or
// the 8-bit or wide encoding pugixml reads itself.
QString documentText(const QByteArray &body, const QByteArray &text, pugi::xml_encoding encoding)
{
    if (encoding == pugi::encoding_utf8)
        return QString::fromUtf8(text);
    if (isWideEncoded(body)) {
        const auto wide = QStringConverter::encodingForData(body, u'<');
        QStringDecoder decoder(wide.value_or(QStringConverter::Utf16));
        return decoder(body);
    }
    return QString::fromLatin1(text);
}

// Parses the body and checks that it has exactly one root element named
// Values. Returns the reason when it does not.
QString parseValues(const QByteArray &body, pugi::xml_document &doc, pugi::xml_node &values)
{
    if (static_cast<std::size_t>(body.size()) > MaxDocumentBytes)
        return QStringLiteral("document is larger than %1 bytes").arg(MaxDocumentBytes);
    // ws_pcdata keeps blanks between child elements: they belong to an element's text.
    QByteArray text;
    pugi::xml_encoding encoding;
    if (QString reason = normaliseEncoding(body, text, encoding); !reason.isEmpty())
        return reason;
    // pugixml takes any character and turns a bad reference into U+FFFD or
    // an end of text; XML does not, and neither does the program.
    const QString chars = documentText(body, text, encoding);
    if (const qsizetype bad = forbiddenCharacter(chars); bad >= 0)
        return QStringLiteral("not well-formed XML: a character XML does not allow at %1")
            .arg(lineAndColumn(chars, bad));
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype;
    const pugi::xml_parse_result res = doc.load_buffer(text.constData(), text.size(), options, encoding);
    if (res.status == pugi::status_no_document_element)
        return QStringLiteral("no root element");
    if (!res)
        return QStringLiteral("not well-formed XML: %1 at %2")
            .arg(QString::fromUtf8(res.description()), lineAndColumn(text, res.offset));
    int roots = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            ++roots;
        // A feed has no use for a DTD; its entities are where expansion bombs live.
        if (n.type() == pugi::node_doctype)
            return QStringLiteral("document has a DTD");
    }
    if (roots != 1)
        return QStringLiteral("not well-formed XML: %1 root elements").arg(roots);
    values = doc.document_element();
    if (std::string_view(values.name()) != "Values")
        return QStringLiteral("root element is not Values but %1").arg(QString::fromUtf8(values.name()));
    return {};
}

// The whole text content of an element: all descendant text and CDATA, as
// XPath's string() gives it.
std::string textContent(pugi::xml_node element)
{
    static const pugi::xpath_query whole("string(.)");
    return whole.evaluate_string(element);
}

// Item number of an element named KonuSira<n>: digits only, no leading zero.
int itemNumber(std::string_view name, int limit)
{
    if (!name.starts_with(ItemPrefix))
        return 0;
    name.remove_prefix(ItemPrefix.size());
    if (name.empty() || name.front() == '0' || name.size() > 6)
        return 0;
    unsigned n = 0; // unsigned: no sign is read
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (error != std::errc() || end != name.data() + name.size())
        return 0;
    return n <= static_cast<unsigned>(limit) ? static_cast<int>(n) : 0;
}

// All elements of the document in document order, each with the end of its
// subtree, so "first element named X below E" becomes a binary search over
// the positions of the elements named X. One pass, no recursion.
class ElementIndex {
public:
    ElementIndex(const pugi::xml_document &doc, int itemLimit) : items_(static_cast<std::size_t>(itemLimit) + 1)
    {
        std::vector<std::size_t> open;
        pugi::xml_node n = doc.first_child();
        while (n) {
            const bool isElement = n.type() == pugi::node_element;
            if (isElement) {
                const std::size_t pos = elements_.size();
                elements_.push_back({ n, 0, -1 });
                const std::string_view name = n.name();
                for (std::size_t f = 0; f < FieldNames.size(); ++f)
                    if (name == FieldNames[f])
                        byField_[f].push_back(pos);
                if (const int item = itemNumber(name, itemLimit); item && !items_[item])
                    items_[item] = pos + 1;
                open.push_back(pos);
                if (n.first_child()) {
                    n = n.first_child();
                    continue;
                }
                close(open);
            }
            // Climb out of every subtree that is done, closing its element.
            while (!n.next_sibling()) {
                n = n.parent();
                if (!n || n.type() == pugi::node_document) {
                    n = {};
                    break;
                }
                close(open);
            }
            if (n)
                n = n.next_sibling();
        }
        while (!open.empty())
            close(open);
    }

    // Position of item n's element plus one, or 0 when there is none.
    std::size_t item(int n) const { return items_[n]; }

    QString field(std::size_t itemPos, std::size_t f)
    {
        const auto &list = byField_[f];
        const std::size_t end = elements_[itemPos].end;
        const auto it = std::upper_bound(list.begin(), list.end(), itemPos);
        if (it == list.end() || *it >= end)
            return QString::fromLatin1(MissingField);
        // Nested items can share one field element: read its text once.
        int &slot = elements_[*it].text;
        if (slot < 0) {
            slot = static_cast<int>(texts_.size());
            texts_.push_back(QString::fromUtf8(textContent(elements_[*it].node)));
        }
        return texts_[static_cast<std::size_t>(slot)];
    }

private:
    struct Element {
        pugi::xml_node node;
        std::size_t end; // one past the last element of its subtree
        int text = -1; // its text in texts_, once read
    };
    void close(std::vector<std::size_t> &open)
    {
        elements_[open.back()].end = elements_.size();
        open.pop_back();
    }

    std::vector<Element> elements_;
    std::array<std::vector<std::size_t>, FieldNames.size()> byField_;
    std::vector<std::size_t> items_;
    std::vector<QString> texts_;
};

} // namespace

NewsReadResult ReadNewsDocument(const QByteArray &body)
{
    pugi::xml_document doc;
    pugi::xml_node values;
    if (QString reason = parseValues(body, doc, values); !reason.isEmpty())
        return { std::nullopt, reason };
    const pugi::xml_node countNode = values.child("KonuSayisi");
    if (!countNode)
        return { std::nullopt, QStringLiteral("Values has no KonuSayisi child") };
    const std::string countText = textContent(countNode);
    const double count = ReadNumber(countText);
    if (!std::isfinite(count))
        return { std::nullopt, QStringLiteral("KonuSayisi is not finite") };
    if (count < 0)
        return { std::nullopt, QStringLiteral("KonuSayisi is negative") };
    if (count != std::floor(count))
        return { std::nullopt, QStringLiteral("KonuSayisi is not a whole number") };
    if (count > MaxItemCount)
        return { std::nullopt, QStringLiteral("KonuSayisi is above %1").arg(MaxItemCount) };

    const int n = static_cast<int>(count);
    NewsDocument result;
    result.ItemCount = count + 0.0; // folds -0 into 0
    result.countIsNumber = HasNumber(countText);
    result.items.resize(static_cast<std::size_t>(n) + 1);
    ElementIndex index(doc, n);
    for (int i = 1; i <= n; ++i) {
        NewsItem &item = result.items[i];
        const std::size_t pos = index.item(i);
        if (!pos) {
            item = { MissingField, MissingField, MissingField, MissingField, MissingField };
            result.missingItems.push_back(i);
            continue;
        }
        item.KonuPath = index.field(pos - 1, 0);
        item.KonuBaslik = index.field(pos - 1, 1);
        item.KonuBolum = index.field(pos - 1, 2);
        item.KonuTarih = index.field(pos - 1, 3);
        item.KonuDetay = index.field(pos - 1, 4);
    }
    return { std::move(result), {} };
}

StatusReadResult ReadStatusDocument(const QByteArray &body)
{
    pugi::xml_document doc;
    pugi::xml_node values;
    if (QString reason = parseValues(body, doc, values); !reason.isEmpty())
        return { std::nullopt, reason };
    const pugi::xml_node counterNode = values.child("DataChangeStatus");
    if (!counterNode)
        return { std::nullopt, QStringLiteral("Values has no DataChangeStatus child") };
    const std::string text = textContent(counterNode);
    const double value = std::nearbyint(ReadNumber(text));
    if (!std::isfinite(value))
        return { std::nullopt, QStringLiteral("DataChangeStatus is not finite") };
    // 2^63 is exactly representable; anything at or past it does not fit.
    constexpr double Limit = 9223372036854775808.0;
    if (value >= Limit || value < -Limit)
        return { std::nullopt, QStringLiteral("DataChangeStatus does not fit a 64-bit integer") };
    return { static_cast<qint64>(value), {}, HasNumber(text), QString::fromStdString(text) };
}

} // namespace pelkora
