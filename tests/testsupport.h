#pragma once
// What several tests build or look for: news documents, the tray's window,
// a program's processes.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QWidget>

// One item of a test's news document. An empty field's element is left out
// (the program shows "???"); every field is escaped as XML text, so the
// detail is written as the HTML it is.
struct TestItem {
    QByteArray link, title, section, date, detail;
};

inline QByteArray NewsXml(const QList<TestItem> &items)
{
    auto element = [](const char *name, const QByteArray &text) {
        if (text.isEmpty())
            return QByteArray();
        return "<" + QByteArray(name) + ">" + QString::fromUtf8(text).toHtmlEscaped().toUtf8() + "</" + QByteArray(name)
            + ">";
    };
    QByteArray xml = "<Values><KonuSayisi>" + QByteArray::number(items.size()) + "</KonuSayisi>";
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QByteArray tag = "KonuSira" + QByteArray::number(i + 1);
        const TestItem &it = items[i];
        xml += "<" + tag + ">" + element("KonuPath", it.link) + element("KonuBaslik", it.title)
            + element("KonuBolum", it.section) + element("KonuTarih", it.date) + element("KonuDetay", it.detail) + "</"
            + tag + ">";
    }
    return xml + "</Values>";
}

// An item of a program's tray menu, by its object name (Ac, TAMRIK, About, Kapat).
template <typename Program> QAction *MenuAction(Program &program, const char *name)
{
    return program.menu()->template findChild<QAction *>(QString::fromLatin1(name));
}

// The tray icon's own window, once it is docked and shown.
inline QWidget *TrayWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" && w->isVisible())
            return w;
    return nullptr;
}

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
