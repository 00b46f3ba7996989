#pragma once
#include "controller.h"
#include "message.h"
#include "qttimer.h"
#include "windowlink.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace pelkora {

class SysTray;

struct ShellOptions {
    QString feedBaseUrl;
    QUrl homePage;
    Intervals intervals;
    std::chrono::milliseconds fetchWait = HttpFetcher::ProgramWait;
};

// The resident program: the controller wired to the tray, its menu, the
// timers and the feed server, with the windows in a window process of their
// own. It keeps everything the windows show, so a window process can end
// whenever no window shows, and a new one shows the same again. Emits ended()
// once the exit command has run and no window of the program is left.
class DesktopShell : public QObject, public ShellPort {
    Q_OBJECT
public:
    DesktopShell(ShellOptions options, link::WindowLink::Factory windows, QObject *parent = nullptr);
    ~DesktopShell() override;

    void start();

    Controller &controller() { return controller_; }
    SysTray *tray() const { return tray_.get(); }
    QMenu *menu() const { return PMenu; }
    QtTimer &timer1() { return timer1_; }
    QtTimer &timer2() { return timer2_; }
    Icon windowIconShown() const { return windowIcon_; }
    Icon trayIconShown() const { return trayIcon_; }
    link::WindowLink &windows() { return link_; }
    // Rows of the news list as it shows them, the header's not counted.
    int listRowCount() const { return rowsSet_ ? static_cast<int>(rows_.size()) : 1; }
    // Asks the window process what its windows show (tests, diagnostics).
    void describeWindows(std::function<void(const link::Message &)> answer);

    // The tray menu.
    QMenu *PMenu;
    QAction *Ac;
    QAction *TAMRIK;
    QAction *About;
    QAction *Kapat;

    void TAMRIK_Click();
    void About_Click();

    // ShellPort
    void setRowCount(int rows) override;
    void setCell(int row, int column, const QString &text) override;
    void setupList() override;
    int currentRow() const override;
    void setCurrentRow(int row) override;
    void navigateDetail(const QString &page) override;
    void startupFinished() override;
    void showNewsWindow() override;
    void hideNewsWindow() override;
    void closeNewsWindow() override;
    void bringNewsWindowForward() override;
    void setWindowIcon(Icon icon) override;
    void trayInstall() override;
    void trayUpdate() override;
    void trayDelete() override;
    bool popupVisible() const override;
    void showPopup(const QString &page) override;
    void closePopup() override;

signals:
    void ended();
    // A window first on screen after it was shown (a link::Window).
    void windowExposed(int window);

private:
    void send(link::Msg type, qint32 a = 0, qint32 b = 0, const QString &text = {});
    void sendState();
    void received(const link::Message &m);
    void windowsLost();
    // Starts or ends the window process as the windows that should show need.
    void updateWindows(bool personAsked);
    void popupGone();
    void maybeEnd();
    const QIcon &iconOf(Icon icon) const { return icon == Icon::ICON1 ? icon1_ : icon2_; }

    ShellOptions options_;
    std::unique_ptr<QMenu> menu_;
    QIcon icon1_;
    QIcon icon2_;
    std::unique_ptr<SysTray> tray_;
    QtTimer timer1_;
    QtTimer timer2_;
    HttpFetchPort fetch_;
    link::WindowLink link_;
    Controller controller_;
    Icon windowIcon_ = Icon::ICON1;
    Icon trayIcon_ = Icon::ICON1;

    // What the windows show, kept here for any window process.
    bool listSetUp_ = false;
    bool rowsSet_ = false; // until then the list has the one empty row it was made with
    QList<QStringList> rows_; // the list's rows below the header, four cells each
    int currentRow_ = 0; // as the list counts: 1 is the first row below the header, 0 none
    int scroll_ = 0;
    bool newsPlaced_ = false; // moved once shown: shown there again, not centred
    QPoint newsPos_;
    QString page_;
    bool startupPending_ = false;
    bool newsShown_ = false;
    bool newsClosed_ = false;
    bool popupShown_ = false;
    QString popupPage_;
    bool aboutShown_ = false;
    std::function<void(const link::Message &)> describeAnswer_;
};

} // namespace pelkora
