#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <functional>
#include <vector>

namespace pelkora {

// A JSON string literal, UTF-8, escaped by Qt's own JSON writer (the array
// it is written in is cut off).
inline QByteArray JsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Writes JSON as it is made: compact on one line (", " and ": " between
// parts), or pretty, one member or element a line with two blanks of indent
// per level; an array begun inline stays on one line either way.
class JsonOut {
public:
    using Write = std::function<void(const QByteArray &)>;
    JsonOut(Write write, bool pretty) : write_(std::move(write)), pretty_(pretty) { }

    void beginObject() { open('{', false); }
    void beginArray(bool inlined = false) { open('[', inlined); }
    void end()
    {
        const Level level = levels_.back();
        levels_.pop_back();
        if (pretty_ && !level.inlined && !level.first)
            write_("\n" + indent());
        write_(QByteArray(1, level.close));
        if (levels_.empty())
            write_("\n");
    }
    void key(const char *name)
    {
        separate();
        write_(JsonString(QString::fromUtf8(name)) + ": ");
        keyed_ = true;
    }
    // A literal: a number, or a string from JsonString.
    void value(const QByteArray &literal)
    {
        separate();
        write_(literal);
    }

private:
    struct Level {
        char close;
        bool inlined;
        bool first = true;
    };
    void open(char bracket, bool inlined)
    {
        separate();
        write_(QByteArray(1, bracket));
        levels_.push_back({ bracket == '{' ? '}' : ']', inlined || (!levels_.empty() && levels_.back().inlined) });
    }
    void separate()
    {
        if (std::exchange(keyed_, false) || levels_.empty())
            return;
        Level &level = levels_.back();
        if (pretty_ && !level.inlined)
            write_((level.first ? "\n" : ",\n") + indent());
        else if (!level.first)
            write_(", ");
        level.first = false;
    }
    QByteArray indent() const { return QByteArray(2 * static_cast<int>(levels_.size()), ' '); }

    Write write_;
    bool pretty_;
    bool keyed_ = false;
    std::vector<Level> levels_;
};

} // namespace pelkora
