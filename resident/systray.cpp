/*
 * Shows an icon in the notification area and passes activations on, through message(), as mouse
 * message numbers. install() shows it and, when no notification area is present, starts a timer
 * that looks for one until it comes or remove() has been called; update() only changes the
 * picture.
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
    // Other reasons, such as a middle click, give 0, and message() is still emitted with it.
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
    connect(&trayWatch_, &QTimer::timeout, this, &SysTray::watchForTray);
}

void SysTray::install(const QIcon &icon)
{
    tray_.setIcon(icon);
    tray_.show(); // Qt docks it as soon as a notification area comes
    installed_ = true;
    // A watch already running is left alone, so a repeated install() neither restarts the grace
    // period nor repeats the warning.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !trayWatch_.isActive()) {
        missingSaid_ = false;
        trayWatch_.start(1000);
        trayWatchStarted_.start();
    }
}

void SysTray::watchForTray()
{
    if (!installed_) {
        trayWatch_.stop();
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayWatch_.stop();
        if (missingSaid_)
            qWarning("pelkora: a notification area is there now; the icon is now shown");
        return;
    }
    // The warning is given once per watch; missingSaid_ also decides whether a later arrival is
    // logged.
    if (!missingSaid_ && trayWatchStarted_.elapsed() >= TrayGraceMs) {
        missingSaid_ = true;
        qWarning("pelkora: this desktop has no notification area, so the icon cannot show; start pelkora again "
                 "to see the news window (on GNOME, the AppIndicator extension gives the icon)");
        trayWatch_.setInterval(5000); // still watched, less often
    }
}

void SysTray::update(const QIcon &icon)
{
    tray_.setIcon(icon);
}

void SysTray::remove()
{
    tray_.hide();
    installed_ = false;
    trayWatch_.stop();
}

} // namespace pelkora
