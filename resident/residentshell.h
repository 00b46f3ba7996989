#pragma once
#include "controller/controller.h"
#include "controller/httpfetchport.h"
#include "controller/qttimer.h"
#include "link/message.h"
#include "resident/connectivitywatch.h"
#include "resident/windowlink.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QTimer>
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
    // The fetch program that carries each fetch; empty: the installed one.
    QString fetchProgram;
    // How long the window process stays once no window shows, so that the
    // next one shows at once: on Windows, where starting a process costs
    // far more, for as long as a person may come back within; elsewhere it
    // ends at once, so the tray alone holds no window program's memory.
#ifdef Q_OS_WIN
    std::chrono::milliseconds keepWarm = std::chrono::minutes(10);
#else
    std::chrono::milliseconds keepWarm { 0 };
#endif
    // The window process's watchdog and hold-back.
    link::WindowLink::Timings windowTimings;
};

// The resident program: the controller wired to the tray, its menu, the
// timers and the feed server, with the windows in a window process of their
// own. It keeps everything the windows show, so a window process can end
// whenever no window shows, and a new one shows the same again. Emits ended()
// once the exit command has run and no window of the program is left.
class ResidentShell : public QObject, public ShellPort {
    Q_OBJECT
public:
    ResidentShell(ShellOptions options, link::WindowLink::Factory windows, QObject *parent = nullptr);
    ~ResidentShell() override;

    void start();

    Controller &controller() { return controller_; }
    SysTray *tray() const { return tray_.get(); }
    QMenu *menu() const { return PMenu; }
    QtTimer &timer1() { return timer1_; }
    QtTimer &timer2() { return timer2_; }
    Icon windowIconShown() const { return IconOfNumber(shown_.icon.value_or(0)); }
    Icon trayIconShown() const { return trayIcon_; }
    link::WindowLink &windows() { return link_; }
    // Rows of the news list as it shows them, the header's not counted.
    int listRowCount() const { return shown_.rows ? rowCount() : 1; }
    // What the windows show, as this program holds it.
    const link::WindowState &windowState() const { return shown_; }
    // Asks the window process what its windows show (tests, diagnostics).
    void describeWindows(std::function<void(const link::WindowsDescription &)> answer);

    void TAMRIK_Click();
    void About_Click();
    // Ends the whole program, an open about box too, which the tray menu's
    // Kapat leaves to its own close: an installer's quit, which must free
    // the program's files.
    void endWhole();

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
    static constexpr int Columns = link::NewsColumns;
    // The tray menu; its items are found by their object names (Ac, TAMRIK,
    // About, Kapat), as the menu's children.
    QMenu *PMenu;
    QAction *Ac;
    QAction *TAMRIK;
    QAction *About;
    QAction *Kapat;

    // Changes what the windows show: kept, and sent with the other changes
    // of the same stretch.
    void change(const link::WindowState &c);
    void flushChange();
    void rowsChanged();
    void send(link::Msg type);
    void sendState();
    int rowCount() const { return shown_.rows ? static_cast<int>(shown_.rows->size()) : 0; }
    bool newsShown() const { return shown_.newsShown.value_or(false); }
    // Where the tray icon is, for the windows to show on its monitor.
    void withTray(link::WindowState &c) const;
    bool popupShown() const { return shown_.popupShown.value_or(false); }
    bool aboutShown() const { return shown_.aboutShown.value_or(false); }
    void received(const link::Message &m);
    void remember(const link::Message &m);
    void openFromPage(const link::Message &m);
    void windowsLost();
    void windowsHung();
    // What the windows are sent: a page that hung them twice as its text.
    link::WindowState forWindows(link::WindowState state) const;
    void windowsUnavailable();
    bool windowsWanted() const;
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
    ConnectivityWatch connectivity_;
    QtTimer timer1_;
    QtTimer timer2_;
    HttpFetchPort fetch_;
    link::WindowLink link_;
    Controller controller_;
    Icon trayIcon_ = Icon::ICON1;

    // What the windows show, kept here whole for any window process, and
    // what changed of it since it was last sent.
    link::WindowState shown_;
    link::WindowState change_;
    QTimer flush_;
    QTimer warm_; // while an idle window process is kept
    bool rowsChanged_ = false; // shown_.rows, changed in place
    bool startupPending_ = false;
    bool newsClosed_ = false;
    std::function<void(const link::WindowsDescription &)> describeAnswer_;
    // How often the window process was ended as hung while a page showed,
    // by the page's digest; a few pages at most.
    QHash<QByteArray, int> hangs_;
};

} // namespace pelkora
