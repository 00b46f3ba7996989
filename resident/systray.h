#pragma once
#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class QMenu;

namespace pelkora {

// The one decoding table: which tray message each activation stands for
// (0 for those the program ignores).
int TrayMessage(QSystemTrayIcon::ActivationReason reason);

// The notification-area icon: tip "Pelkora", the tray menu on a right click.
class SysTray : public QObject {
    Q_OBJECT
public:
    explicit SysTray(QMenu *menu, QObject *parent = nullptr);
    void install(const QIcon &icon);
    void update(const QIcon &icon);
    void remove();
    bool installed() const { return installed_; }
    QSystemTrayIcon &icon() { return tray_; }
    // How long a missing notification area may take to come (a desktop's
    // panel starts after the programs of its session) before it is said.
    static constexpr int TrayGraceMs = 10000;

signals:
    void message(int message);

private:
    void watchForTray();

    QSystemTrayIcon tray_;
    bool installed_ = false;
    QTimer trayWatch_; // while the notification area is missing
    QElapsedTimer trayWatchStarted_;
    bool missingSaid_ = false;
};

} // namespace pelkora
