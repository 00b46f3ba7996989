#include "message.h"

#include <QCborArray>
#include <QCborValue>
#include <QtEndian>

namespace pelkora::link {

QByteArray Encode(const Message &m)
{
    QCborArray list;
    for (const QString &s : m.list)
        list.append(s);
    const QByteArray body
        = QCborValue(QCborArray { static_cast<int>(m.type), m.a, m.b, m.text, list }).toCbor();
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
    const QCborArray fields = value.toArray();
    auto isInt32 = [](const QCborValue &v) {
        return v.isInteger() && v.toInteger() >= INT32_MIN && v.toInteger() <= INT32_MAX;
    };
    if (error.error != QCborError::NoError || !value.isArray() || fields.size() != 5 || !isInt32(fields[0])
        || !isInt32(fields[1]) || !isInt32(fields[2]) || !fields[3].isString() || !fields[4].isArray()) {
        broken_ = true;
        return std::nullopt;
    }
    Message m;
    m.type = static_cast<Msg>(fields[0].toInteger());
    m.a = static_cast<qint32>(fields[1].toInteger());
    m.b = static_cast<qint32>(fields[2].toInteger());
    m.text = fields[3].toString();
    for (const QCborValue &s : fields[4].toArray()) {
        if (!s.isString()) {
            broken_ = true;
            return std::nullopt;
        }
        m.list << s.toString();
    }
    return m;
}

} // namespace pelkora::link
