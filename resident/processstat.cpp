#include "resident/processstat.h"

#include <QFile>
#include <QList>

namespace pelkora {

std::optional<ProcessStat> ReadProcessStat(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // After the command's name in parentheses (which may hold anything):
    // the state, then utime and stime as the 12th and 13th fields, rss the 22nd.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 22 || fields[0].isEmpty())
        return std::nullopt;
    ProcessStat s;
    s.state = fields[0][0];
    bool ok[3] = {};
    s.userTicks = fields[11].toLongLong(&ok[0]);
    s.systemTicks = fields[12].toLongLong(&ok[1]);
    s.residentPages = fields[21].toLongLong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2])
        return std::nullopt;
    return s;
}

} // namespace pelkora
