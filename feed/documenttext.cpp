#include "feed/documenttext.h"

#include "feed/newsdocument.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace pelkora::documenttext {

QString LineAndColumn(const QByteArray &body, std::ptrdiff_t offset)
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
// The declaration alone is read first (as pugixml reads one, its names and
// values ASCII), since the body's encoding decides how the rest is read.
QByteArray declaredEncoding(const QByteArray &body)
{
    const qsizetype start = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (body.mid(start, 5) != "<?xml")
        return {};
    const qsizetype end = body.indexOf("?>", start);
    if (end < 0)
        return {};
    const QByteArray declaration = body.mid(start, end + 2 - start);
    pugi::xml_document read;
    const pugi::xml_parse_result r = read.load_buffer(declaration.constData(),
        static_cast<std::size_t>(declaration.size()), pugi::parse_declaration, pugi::encoding_latin1);
    if (r.status != pugi::status_ok && r.status != pugi::status_no_document_element) // a declaration, no element
        return {};
    return QByteArray(read.first_child().attribute("encoding").value()).toLower();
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
QString NormaliseEncoding(const QByteArray &body, QByteArray &utf8, pugi::xml_encoding &encoding)
{
    encoding = pugi::encoding_auto;
    utf8 = body;
    if (isWideEncoded(body))
        return {};
    const QByteArray declared = declaredEncoding(body);
    if (declared.isEmpty() || declared == "utf-8" || declared == "utf8") {
        encoding = pugi::encoding_utf8;
        if (const std::ptrdiff_t bad = invalidUtf8(body); bad >= 0)
            return QStringLiteral("not valid UTF-8 at %1").arg(LineAndColumn(body, bad));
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
qsizetype ForbiddenCharacter(QStringView t)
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

QString LineAndColumn(QStringView text, qsizetype offset)
{
    const qsizetype lineStart = text.first(offset).lastIndexOf(u'\n') + 1;
    return QStringLiteral("line %1, column %2").arg(text.first(offset).count(u'\n') + 1).arg(offset - lineStart + 1);
}

// The document as characters, for the check above: the UTF-8 it now is, or
// the 8-bit or wide encoding pugixml reads itself.
QString DocumentText(const QByteArray &body, const QByteArray &text, pugi::xml_encoding encoding)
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

} // namespace pelkora::documenttext
