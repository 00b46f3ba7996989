#pragma once
// A program's processes as /proc tells them, for the tests that check what
// runs and what is gone.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

// The process and all its descendants, from /proc.
inline QList<qint64> ProcessTree(qint64 root)
{
    QList<qint64> all { root };
    for (int i = 0; i < all.size(); ++i) {
        QDir tasks(QStringLiteral("/proc/%1/task").arg(all[i]));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + "/children"));
            if (children.open(QIODevice::ReadOnly))
                for (const QByteArray &c : children.readAll().split(' '))
                    if (c.trimmed().toLongLong() > 0)
                        all << c.trimmed().toLongLong();
        }
    }
    return all;
}

// The first descendant of root whose command line holds the text, or 0.
inline qint64 DescendantRunning(qint64 root, const QByteArray &text)
{
    for (qint64 pid : ProcessTree(root).mid(1)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            return pid;
    }
    return 0;
}

// Running, not a zombie: a zombie is gone in all but name, waiting for a
// parent that may be gone too.
inline bool Alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    return s.mid(s.lastIndexOf(')') + 2, 1) != "Z";
}

// Whether any live process has the text in its command line.
inline bool AnyProcessRunning(const QByteArray &text)
{
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (pid.front().isDigit() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text)
            && Alive(pid.toLongLong()))
            return true;
    }
    return false;
}
