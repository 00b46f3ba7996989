#pragma once
// What several tests build or look for: news documents, the tray's window,
// a program's processes.
#include "tests/processes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QByteArray>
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
