#pragma once
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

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

signals:
    void message(int message);

private:
    QSystemTrayIcon tray_;
    bool installed_ = false;
};

} // namespace pelkora
