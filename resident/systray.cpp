/*
 * Puts the program's icon in the notification area and turns Qt's activation reasons into
 * mouse-message numbers, which leave through the message signal.
 */
#include "resident/systray.h"

#include "controller/controller.h"

#include <QMenu>

namespace pelkora {

int TrayMessage(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
        return WM_RBUTTONDOWN;
    default:
        return 0;
    }
}

SysTray::SysTray(QMenu *menu, QObject *parent) : QObject(parent)
{
    tray_.setToolTip(QStringLiteral("Pelkora"));
    // The tray icon does not take ownership of the menu, so the caller keeps it alive.
    tray_.setContextMenu(menu);
    connect(&tray_, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { emit message(TrayMessage(reason)); });
}

void SysTray::install(const QIcon &icon)
{
    // The warning stops nothing: the icon is still set and shown, and Qt adds it if a tray turns
    // up later.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qWarning("pelkora: this desktop has no notification area, so the icon cannot show; start pelkora again "
                 "to see the news window (on GNOME, the AppIndicator extension gives the icon)");
    tray_.setIcon(icon);
    tray_.show();
    installed_ = true;
}

void SysTray::update(const QIcon &icon)
{
    tray_.setIcon(icon);
}

void SysTray::remove()
{
    tray_.hide();
    installed_ = false;
}

} // namespace pelkora
