// What the controller asks of the resident's shell (its ShellPort): the
// list, the pane, the news window, the tray icon and the popup, each kept in
// the window state and sent to the window process.
#include "resident/residentshell.h"

#include "feed/itempage.h"
#include "resident/systray.h"

#include <QTimer>

namespace pelkora {

using link::Msg;

void ResidentShell::setRowCount(int rows)
{
    // As the list does: rows rewritten in place, and a current row past the
    // new end falls back to the last row.
    const int count = std::max(rows - 1, 0);
    if (!shown_.rows)
        shown_.rows.emplace();
    shown_.rows->resize(count);
    for (QStringList &row : *shown_.rows)
        while (row.size() < Columns)
            row << QString();
    rowsChanged();
    link::WindowState c;
    if (count == 0)
        c.currentRow = 0;
    else if (currentRow() > count)
        c.currentRow = count;
    if (c.currentRow)
        change(c);
}

void ResidentShell::setCell(int row, int column, const QString &text)
{
    if (row < 1 || row > rowCount() || column < 0 || column >= Columns)
        return;
    (*shown_.rows)[link::TableRow(row)][column] = text.isNull() ? QStringLiteral("") : text;
    rowsChanged();
}

void ResidentShell::rowsChanged()
{
    // The list goes out whole, once, when the stretch that rewrote it is over.
    rowsChanged_ = true;
    if (!flush_.isActive())
        flush_.start();
}

void ResidentShell::setupList()
{
    link::WindowState c;
    c.listSetUp = true;
    change(c);
}

int ResidentShell::currentRow() const
{
    return shown_.currentRow.value_or(0);
}

void ResidentShell::setCurrentRow(int row)
{
    if (row >= 1 && row <= rowCount()) {
        link::WindowState c;
        c.currentRow = row;
        c.listScrollY = -1; // the list shows its current row, as it does when the row is set
        change(c);
    }
}

void ResidentShell::navigateDetail(const QString &page)
{
    link::WindowState c;
    c.page = page.isNull() ? QStringLiteral("") : page;
    c.paneScroll = QPoint(); // a new page starts at its top
    change(c);
}

void ResidentShell::startupFinished()
{
    startupPending_ = false;
    showNewsWindow();
}

void ResidentShell::withTray(link::WindowState &c) const
{
#ifdef Q_OS_WIN
    // There the icon's place is asked of the shell's tray, another
    // process, and waited for: a slow or stuck shell would hold up the
    // program, the one-copy answer with it. The windows take the primary
    // monitor there.
    Q_UNUSED(c);
#else
    // On X11 a question to the server; a StatusNotifier tray gives no place.
    const QRect icon = tray_->icon().geometry();
    if (icon.isValid() && !icon.isEmpty())
        c.trayAt = icon.center();
#endif
}

void ResidentShell::showNewsWindow()
{
    link::WindowState c;
    withTray(c);
    c.newsShown = true; // shown, or brought forward when it shows
    change(c);
    updateWindows(true);
}

void ResidentShell::hideNewsWindow()
{
    link::WindowState c;
    c.newsShown = false;
    change(c);
    updateWindows(false);
}

void ResidentShell::closeNewsWindow()
{
    // The close comes back as the news window's unload, as any close request does.
    if (!controller_.Form_Unload())
        return;
    newsClosed_ = true;
    startupPending_ = false;
    hideNewsWindow();
    QTimer::singleShot(0, this, &ResidentShell::maybeEnd);
}

void ResidentShell::bringNewsWindowForward()
{
#ifdef Q_OS_WIN
    // Asked for just before the tray menu opens. On Windows a window of
    // another process (the window program's) taking the foreground closes
    // this process's menu at once; the menu already goes when the person
    // clicks elsewhere, which is what the foreground step is for.
    return;
#else
    // Foreground without showing a hidden window.
    if (newsShown())
        send(Msg::RaiseNews);
#endif
}

void ResidentShell::setWindowIcon(Icon icon)
{
    link::WindowState c;
    c.icon = IconNumber(icon);
    change(c);
}

void ResidentShell::trayInstall()
{
    trayIcon_ = windowIconShown();
    tray_->install(iconOf(trayIcon_));
}

void ResidentShell::trayUpdate()
{
    if (!tray_->installed())
        return;
    trayIcon_ = windowIconShown();
    tray_->update(iconOf(trayIcon_));
}

void ResidentShell::trayDelete()
{
    tray_->remove();
}

bool ResidentShell::popupVisible() const
{
    return popupShown();
}

void ResidentShell::showPopup(const QString &page)
{
    link::WindowState c;
    withTray(c);
    c.popupShown = true;
    c.popupPage = page;
    c.popupScroll = QPoint();
    change(c);
    updateWindows(false);
}

void ResidentShell::closePopup()
{
    popupGone();
}

void ResidentShell::popupGone()
{
    // Whatever closed it, the popup's unload runs once.
    if (!popupShown())
        return;
    link::WindowState c;
    c.popupShown = false;
    change(c);
    shown_.closed(link::Window::Popup);
    controller_.Form2_Unload();
    updateWindows(false);
}

} // namespace pelkora
