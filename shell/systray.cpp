/*
 * Shows the program's icon in the system tray with its menu, and turns each activation of the icon
 * into a number emitted through message(), which the shell hands to its controller.
 */
#include "systray.h"

#include <QMenu>

namespace pelkora {

int TrayMessage(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return 513;
    case QSystemTrayIcon::DoubleClick:
        return 515;
    case QSystemTrayIcon::Context:
        return 516;
    // Other reasons, such as a middle click, still emit message(), carrying 0.
    default:
        return 0;
    }
}

SysTray::SysTray(QMenu *menu, QObject *parent) : QObject(parent)
{
    tray_.setToolTip(QStringLiteral("Pelkora"));
    tray_.setContextMenu(menu);
    connect(&tray_, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { emit message(TrayMessage(reason)); });
}

void SysTray::install(const QIcon &icon)
{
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
