/*
 * Turns typed messages into length-prefixed CBOR frames and back. Encode puts a message's fields
 * and its type into one map behind a four-byte length; FrameReader gathers bytes as they arrive
 * and hands out whole messages. WindowState and WindowsDescription write themselves into a Message
 * and read themselves back with the type of each field checked, so that one bad field refuses the
 * whole. Rows of cells travel as a single string with separator characters.
 */
#include "link/message.h"

#include <QCborArray>
#include <QCborValue>
#include <QtEndian>

namespace pelkora::link {
namespace {

// Reserved for the type: Encode overwrites a field of this name, and FrameReader takes it out
// again.
const QString TypeKey = QStringLiteral("t");

// CBOR integers have 64 bits. The range is checked before narrowing, so that 4294967297 is refused
// and does not turn into 1.
bool isInt32(const QCborValue &v)
{
    return v.isInteger() && v.toInteger() >= INT32_MIN && v.toInteger() <= INT32_MAX;
}

// All or nothing: one element that is not a string refuses the list.
std::optional<QStringList> texts(const QCborValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QCborValue &s : v.toArray()) {
        if (!s.isString())
            return std::nullopt;
        out << s.toString();
    }
    return out;
}

QCborArray cborTexts(const QStringList &list)
{
    QCborArray out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

} // namespace

QString JoinRows(const QList<QStringList> &rows)
{
    QString out;
    // Counts one separator for each cell to reserve the space at once: "ab" and "c" count 3 + 2 =
    // 5 for the 4 characters they need.
    qsizetype size = 0;
    for (const QStringList &row : rows)
        for (const QString &cell : row)
            size += cell.size() + 1;
    out.reserve(size);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r > 0)
            out += RowSeparator;
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            if (c > 0)
                out += CellSeparator;
            // Feed text never holds these (XML forbids them); nothing else may either.
            for (const QChar ch : rows[r][c])
                if (ch != RowSeparator && ch != CellSeparator)
                    out += ch;
        }
    }
    return out;
}

std::optional<QList<QStringList>> SplitRows(const QString &joined)
{
    QList<QStringList> rows;
    // JoinRows writes no rows as an empty string; split would make one row with one empty cell of
    // it.
    if (joined.isEmpty())
        return rows;
    for (const QStringView row : QStringView(joined).split(RowSeparator)) {
        QStringList cells;
        for (const QStringView cell : row.split(CellSeparator))
            cells << cell.toString();
        // One row of another width refuses the whole text, so the rows returned all have
        // NewsColumns cells.
        if (cells.size() != NewsColumns)
            return std::nullopt;
        rows << std::move(cells);
    }
    return rows;
}

// A missing name, another type and a number beyond 32 bits all give nullopt; the caller cannot
// tell them apart.
std::optional<qint32> Message::number(const char *name) const
{
    const QCborValue v = fields.value(QLatin1String(name));
    return isInt32(v) ? std::optional<qint32>(static_cast<qint32>(v.toInteger())) : std::nullopt;
}

std::optional<QString> Message::text(const char *name) const
{
    const QCborValue v = fields.value(QLatin1String(name));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Returns the message itself so that calls can be chained; a name used twice keeps the last value.
Message &Message::with(const char *name, qint64 value)
{
    fields.insert(QLatin1String(name), value);
    return *this;
}

Message &Message::with(const char *name, const QString &value)
{
    fields.insert(QLatin1String(name), value);
    return *this;
}

std::optional<QPoint> Message::point() const
{
    const auto x = number("x"), y = number("y");
    return x && y ? std::optional<QPoint>(QPoint(*x, *y)) : std::nullopt;
}

// Stored as two fields that point() reads back, unlike a QPoint in a WindowState, which encode()
// makes an array of two.
Message &Message::with(const QPoint &at)
{
    return with("x", at.x()).with("y", at.y());
}

namespace {

// Each kind of field on the link, one encode and one read each.
QCborValue encode(bool v)
{
    return v;
}
QCborValue encode(int v)
{
    return v;
}
QCborValue encode(const QString &v)
{
    return v;
}
QCborValue encode(const QPoint &v)
{
    return QCborArray { v.x(), v.y() };
}
QCborValue encode(const QList<int> &v)
{
    QCborArray out;
    for (int n : v)
        out.append(n);
    return out;
}
QCborValue encode(const QList<QStringList> &rows)
{
    return JoinRows(rows);
}

// The pointer is never read: its type picks the overload, since functions cannot be overloaded by
// return type alone.
std::optional<bool> decode(const QCborValue &v, bool *)
{
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}
std::optional<int> decode(const QCborValue &v, int *)
{
    return isInt32(v) ? std::optional<int>(static_cast<int>(v.toInteger())) : std::nullopt;
}
std::optional<QString> decode(const QCborValue &v, QString *)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
std::optional<QPoint> decode(const QCborValue &v, QPoint *)
{
    // toArray() gives an empty array for anything else, so it may come before the check.
    const QCborArray xy = v.toArray();
    if (!v.isArray() || xy.size() != 2 || !isInt32(xy[0]) || !isInt32(xy[1]))
        return std::nullopt;
    return QPoint(static_cast<int>(xy[0].toInteger()), static_cast<int>(xy[1].toInteger()));
}
std::optional<QList<int>> decode(const QCborValue &v, QList<int> *)
{
    // A list has four columns; a few more are let through, never many.
    const QCborArray a = v.toArray();
    if (!v.isArray() || a.size() > 64)
        return std::nullopt;
    QList<int> out;
    for (const QCborValue &n : a) {
        if (!isInt32(n))
            return std::nullopt;
        out << static_cast<int>(n.toInteger());
    }
    return out;
}
std::optional<QList<QStringList>> decode(const QCborValue &v, QList<QStringList> *)
{
    // Text that SplitRows refuses makes the field fail just as a wrong type does.
    return v.isString() ? SplitRows(v.toString()) : std::nullopt;
}

} // namespace

// The flag becomes false, a value that can be passed on, while position and scroll are emptied, so
// that the old place is forgotten.
void WindowState::closed(Window window)
{
    switch (window) {
    case Window::Popup:
        popupShown = false;
        popupPosition.reset();
        popupScroll.reset();
        break;
    case Window::About:
        aboutShown = false;
        aboutPosition.reset();
        break;
    case Window::News:
        break; // hidden, never closed: it shows again where it was
    }
}

void WindowState::merge(const WindowState &c)
{
    // The test asks whether a value is there, not what it is: a false or 0 in c is taken over. An
    // empty field in c changes nothing, so merging cannot clear one.
    forEachField([&](const char *, auto member) {
        if (c.*member)
            this->*member = c.*member;
    });
}

bool WindowState::empty() const
{
    bool any = false;
    forEachField([&](const char *, auto member) { any = any || (this->*member).has_value(); });
    return !any;
}

Message WindowState::message() const
{
    Message m(Msg::State);
    // Fields without a value are left out of the map; read() leaves them empty in turn.
    forEachField([&](const char *name, auto member) {
        if (const auto &value = this->*member)
            m.fields.insert(QLatin1String(name), encode(*value));
    });
    return m;
}

std::optional<WindowState> WindowState::read(const Message &m)
{
    if (m.type != Msg::State)
        return std::nullopt;
    WindowState s;
    bool ok = true;
    forEachField([&](const char *name, auto member) {
        const QCborValue v = m.fields.value(QLatin1String(name));
        // A missing key is no error, a key with the wrong type is. After the first failure the
        // remaining fields are skipped here, as the lambda cannot stop forEachField.
        if (!ok || v.isUndefined())
            return;
        auto &out = s.*member;
        // A null pointer to the field's value type selects the matching decode.
        out = decode(v, static_cast<typename std::remove_reference_t<decltype(out)>::value_type *>(nullptr));
        ok = out.has_value();
    });
    if (!ok)
        return std::nullopt;
    return s;
}

Message WindowsDescription::message() const
{
    Message m(Msg::Description);
    m.with("windows", windows).with("currentRow", currentRow).with("scroll", scroll);
    m.with("page", page).with("popupPage", popupPage);
    m.fields.insert(QStringLiteral("cells"), cborTexts(cells));
    return m;
}

// Every field is required here, unlike in a WindowState, where a missing one just means no value.
std::optional<WindowsDescription> WindowsDescription::read(const Message &m)
{
    const auto windows = m.number("windows");
    const auto currentRow = m.number("currentRow");
    const auto scroll = m.number("scroll");
    const auto page = m.text("page");
    const auto popupPage = m.text("popupPage");
    const auto cells = texts(m.fields.value(QStringLiteral("cells")));
    if (m.type != Msg::Description || !windows || !currentRow || !scroll || !page || !popupPage || !cells)
        return std::nullopt;
    return WindowsDescription { *windows, *currentRow, *scroll, *page, *popupPage, *cells };
}

QByteArray Encode(const Message &m)
{
    QCborMap map = m.fields;
    map.insert(TypeKey, static_cast<int>(m.type));
    const QByteArray body = QCborValue(map).toCbor();
    QByteArray frame(4, '\0');
    // The length counts the body without these four bytes: a body of 10 bytes starts with 00 00 00
    // 0a and makes a frame of 14.
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

// The bytes may hold part of a frame or several frames, so next() is to be called until it gives
// nothing.
bool FrameReader::feed(const QByteArray &bytes)
{
    if (broken_)
        return false;
    buffer_.append(bytes);
    return true;
}

// Nullopt means either that more bytes are needed or that the stream is broken; after a break
// feed() answers false and no more messages come.
std::optional<Message> FrameReader::next()
{
    if (broken_ || buffer_.size() - offset_ < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + offset_);
    // Checked before the body has arrived, so that an oversized frame is not gathered first.
    if (length > MaxFrameBytes) {
        broken_ = true;
        return std::nullopt;
    }
    // offset_ has not moved yet, so the next call reads the same length again.
    if (buffer_.size() - offset_ - 4 < qsizetype(length))
        return std::nullopt;
    const QByteArray body = buffer_.mid(offset_ + 4, length);
    offset_ += 4 + length;
    // Consumed bytes are dropped once they make up most of the buffer.
    if (offset_ > buffer_.size() / 2) {
        // Removing moves the rest to the front, so it is not done for each frame: with two frames
        // of 50 bytes the first leaves offset_ at 50, and the second empties the buffer.
        buffer_.remove(0, offset_);
        offset_ = 0;
    }
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(body, &error);
    const QCborValue type = value.toMap().value(TypeKey);
    if (error.error != QCborError::NoError || !value.isMap() || !type.isInteger() || type.toInteger() < 0
        || type.toInteger() > 255) {
        broken_ = true;
        return std::nullopt;
    }
    // Only the range 0 to 255 was checked, not whether Msg has a name for the number.
    Message m(static_cast<Msg>(type.toInteger()));
    m.fields = value.toMap();
    m.fields.remove(TypeKey);
    return m;
}

} // namespace pelkora::link
