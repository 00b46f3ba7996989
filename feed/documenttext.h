#pragma once
// A news or status document's bytes before they are parsed: their encoding
// brought to one pugixml reads, and the characters XML does not allow.
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <pugixml.hpp>

#include <cstddef>

namespace pelkora::documenttext {

// "line L, column C" of a byte offset, or of a character offset in the text.
QString LineAndColumn(const QByteArray &body, std::ptrdiff_t offset);
QString LineAndColumn(QStringView text, qsizetype offset);
// Brings an 8-bit body to UTF-8 as its declaration says, or gives the reason
// it cannot be read. Declarations pugixml reads itself pass unchanged.
QString NormaliseEncoding(const QByteArray &body, QByteArray &utf8, pugi::xml_encoding &encoding);
// The document as characters: the UTF-8 it now is, or the 8-bit or wide
// encoding pugixml reads itself.
QString DocumentText(const QByteArray &body, const QByteArray &text, pugi::xml_encoding encoding);
// Offset of the first character XML 1.0 does not allow, written raw anywhere
// or as a character reference outside CDATA sections, comments and
// processing instructions; -1 when none.
qsizetype ForbiddenCharacter(QStringView t);

} // namespace pelkora::documenttext
