#include "link/message.h"

#include <QCborArray>
#include <QCborValue>
#include <QtEndian>

namespace pelkora::link {
namespace {

const QString TypeKey = QStringLiteral("t");

bool isInt32(const QCborValue &v)
{
    return v.isInteger() && v.toInteger() >= INT32_MIN && v.toInteger() <= INT32_MAX;
}

// Reads one optional field into out; false when it is there with another type.
template <typename T, typename Check, typename Convert>
bool field(const QCborMap &map, const char *name, std::optional<T> &out, Check check, Convert convert)
{
    const QCborValue v = map.value(QLatin1String(name));
    if (v.isUndefined())
        return true;
    if (!check(v))
        return false;
    out = convert(v);
    return true;
}

bool readInt(const QCborMap &map, const char *name, std::optional<int> &out)
{
    return field(map, name, out, isInt32, [](const QCborValue &v) { return static_cast<int>(v.toInteger()); });
}

bool readBool(const QCborMap &map, const char *name, std::optional<bool> &out)
{
    return field(
        map, name, out, [](const QCborValue &v) { return v.isBool(); }, [](const QCborValue &v) { return v.toBool(); });
}

bool readText(const QCborMap &map, const char *name, std::optional<QString> &out)
{
    return field(
        map, name, out, [](const QCborValue &v) { return v.isString(); },
        [](const QCborValue &v) { return v.toString(); });
}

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
    if (joined.isEmpty())
        return rows;
    for (const QStringView row : QStringView(joined).split(RowSeparator)) {
        QStringList cells;
        for (const QStringView cell : row.split(CellSeparator))
            cells << cell.toString();
        if (cells.size() != 4)
            return std::nullopt;
        rows << std::move(cells);
    }
    return rows;
}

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

void WindowState::merge(const WindowState &c)
{
    auto take = [](auto &mine, const auto &theirs) {
        if (theirs)
            mine = theirs;
    };
    take(listSetUp, c.listSetUp);
    take(rows, c.rows);
    take(currentRow, c.currentRow);
    take(scroll, c.scroll);
    take(page, c.page);
    take(icon, c.icon);
    take(newsPosition, c.newsPosition);
    take(newsShown, c.newsShown);
    take(popupPage, c.popupPage);
    take(popupShown, c.popupShown);
    take(aboutShown, c.aboutShown);
}

bool WindowState::empty() const
{
    return !listSetUp && !rows && !currentRow && !scroll && !page && !icon && !newsPosition && !newsShown && !popupPage
        && !popupShown && !aboutShown;
}

Message WindowState::message() const
{
    Message m(Msg::State);
    QCborMap &f = m.fields;
    if (listSetUp)
        f.insert(QStringLiteral("listSetUp"), *listSetUp);
    if (rows)
        f.insert(QStringLiteral("rows"), JoinRows(*rows));
    if (currentRow)
        f.insert(QStringLiteral("currentRow"), *currentRow);
    if (scroll)
        f.insert(QStringLiteral("scroll"), *scroll);
    if (page)
        f.insert(QStringLiteral("page"), *page);
    if (icon)
        f.insert(QStringLiteral("icon"), *icon);
    if (newsPosition)
        f.insert(QStringLiteral("newsPosition"), QCborArray { newsPosition->x(), newsPosition->y() });
    if (newsShown)
        f.insert(QStringLiteral("newsShown"), *newsShown);
    if (popupPage)
        f.insert(QStringLiteral("popupPage"), *popupPage);
    if (popupShown)
        f.insert(QStringLiteral("popupShown"), *popupShown);
    if (aboutShown)
        f.insert(QStringLiteral("aboutShown"), *aboutShown);
    return m;
}

std::optional<WindowState> WindowState::read(const Message &m)
{
    if (m.type != Msg::State)
        return std::nullopt;
    const QCborMap &f = m.fields;
    WindowState s;
    if (!readBool(f, "listSetUp", s.listSetUp) || !readInt(f, "currentRow", s.currentRow)
        || !readInt(f, "scroll", s.scroll) || !readText(f, "page", s.page) || !readInt(f, "icon", s.icon)
        || !readBool(f, "newsShown", s.newsShown) || !readText(f, "popupPage", s.popupPage)
        || !readBool(f, "popupShown", s.popupShown) || !readBool(f, "aboutShown", s.aboutShown))
        return std::nullopt;
    if (const QCborValue rows = f.value(QStringLiteral("rows")); !rows.isUndefined()) {
        s.rows = rows.isString() ? SplitRows(rows.toString()) : std::nullopt;
        if (!s.rows)
            return std::nullopt;
    }
    if (const QCborValue at = f.value(QStringLiteral("newsPosition")); !at.isUndefined()) {
        const QCborArray xy = at.toArray();
        if (!at.isArray() || xy.size() != 2 || !isInt32(xy[0]) || !isInt32(xy[1]))
            return std::nullopt;
        s.newsPosition = QPoint(static_cast<int>(xy[0].toInteger()), static_cast<int>(xy[1].toInteger()));
    }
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
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

bool FrameReader::feed(const QByteArray &bytes)
{
    if (broken_)
        return false;
    buffer_.append(bytes);
    return true;
}

std::optional<Message> FrameReader::next()
{
    if (broken_ || buffer_.size() - offset_ < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + offset_);
    if (length > MaxFrameBytes) {
        broken_ = true;
        return std::nullopt;
    }
    if (buffer_.size() - offset_ - 4 < qsizetype(length))
        return std::nullopt;
    const QByteArray body = buffer_.mid(offset_ + 4, length);
    offset_ += 4 + length;
    // Consumed bytes are dropped once they make up most of the buffer.
    if (offset_ > buffer_.size() / 2) {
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
    Message m(static_cast<Msg>(type.toInteger()));
    m.fields = value.toMap();
    m.fields.remove(TypeKey);
    return m;
}

} // namespace pelkora::link
