#pragma once
#include "link/message.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QScreen;
class QWidget;

namespace pelkora {

namespace link {
class Channel;
class LocalSocket;
}
class Form1;
class Form2;
class FrmAbout;
class ViewProfile;

// The window process's side: the news window, the popup and the about box,
// doing what the resident process asks and telling it what the user does.
// It holds what it was told in one WindowState (the list's rows aside, which
// the list holds) and reads from it; the resident process's value is the one
// that counts, and a new window process gets it whole again.
class WindowHost : public QObject {
    Q_OBJECT
public:
    // Connects to the resident process's socket of that name.
    explicit WindowHost(const QString &socketName, QObject *parent = nullptr);
    ~WindowHost() override;

    Form1 *form1() const { return form1_.get(); }
    Form2 *popup() const;
    FrmAbout *about() const;

signals:
    // Told to end, or the resident process is gone: nothing is left to do.
    void finished();

private:
    void handle(const link::Message &m);
    void send(const link::Message &m);
    void apply(const link::WindowState &s);
    void applyPopup(const link::WindowState &s);
    void showNews();
    void showPopup(const QString &page);
    void showAbout();
    void bringForward(QWidget *window);
    QScreen *trayScreen() const;
    void applyScroll();
    void showListPosition();
    void finish();
    void watchExposure(QWidget *window, link::Window kind);
    void rearmExposure(QWidget *window);
    link::WindowsDescription description() const;

    QIcon icon1_;
    QIcon icon2_;
    ViewProfile *profile_;
    std::unique_ptr<Form1> form1_;
    std::unique_ptr<Form2> popupWindow_; // made once, kept hidden between alerts
    Form2 *popup_ = nullptr; // the same while it shows (loaded)
    QPointer<FrmAbout> about_;
    link::Channel *channel_;
    link::LocalSocket *socket_ = nullptr; // the channel's
    qint64 residentPid_ = 0;
    // What the hidden news window's pane (state_.page) and list are to show once shown.
    bool pagePending_ = false;
    int pendingScroll_ = -1;
    int pendingSideways_ = -1;
    bool positionPending_ = false; // the list's position to be shown once the window shows
    link::WindowState state_;
    bool closingPopup_ = false;
    bool finished_ = false;
};

} // namespace pelkora
