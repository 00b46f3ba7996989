/*
 * Wraps a copy of the text in one isolate pair; isolates already in the text are dropped first, so
 * passing a result through again gives the same string.
 */
#include "feed/plaintext.h"

namespace pelkora {
namespace {

bool dropped(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200B || (c >= 0x2060 && c <= 0x2064)
        || (c >= 0x206A && c <= 0x206F) || c == 0x180E || c == 0xFEFF;
}

} // namespace

QString IsolatedText(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(0x2068);
    for (const QChar c : text)
        if (!dropped(c.unicode()))
            out += c;
    out += QChar(0x2069);
    return out;
}

} // namespace pelkora
