#pragma once
#include "controller.h"
#include "qttimer.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>

class QWebEngineProfile;

namespace pelkora {

class Form1;
class Form2;
class FrmAbout;
class SysTray;

struct ShellOptions {
    QString feedBaseUrl;
    QUrl homePage;
    Intervals intervals;
    std::chrono::milliseconds fetchWait = HttpFetcher::ProgramWait;
};

// The program: the controller wired to the real windows, tray, timers and
// feed server. Emits ended() once the exit command has run and no window of
// the program is left.
class DesktopShell : public QObject, public ShellPort {
    Q_OBJECT
public:
    explicit DesktopShell(ShellOptions options, QObject *parent = nullptr);
    ~DesktopShell() override;

    void start();

    Controller &controller() { return controller_; }
    Form1 *form1() const { return form1_.get(); }
    Form2 *popup() const;
    FrmAbout *about() const;
    SysTray *tray() const { return tray_.get(); }
    QtTimer &timer1() { return timer1_; }
    QtTimer &timer2() { return timer2_; }
    Icon windowIconShown() const { return windowIcon_; }
    Icon trayIconShown() const { return trayIcon_; }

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

private:
    void maybeEnd();
    const QIcon &iconOf(Icon icon) const { return icon == Icon::ICON1 ? icon1_ : icon2_; }

    ShellOptions options_;
    QIcon icon1_;
    QIcon icon2_;
    QWebEngineProfile *profile_;
    std::unique_ptr<Form1> form1_;
    std::unique_ptr<SysTray> tray_;
    QPointer<Form2> popup_;
    QPointer<FrmAbout> about_;
    QtTimer timer1_;
    QtTimer timer2_;
    HttpFetchPort fetch_;
    Controller controller_;
    Icon windowIcon_ = Icon::ICON1;
    Icon trayIcon_ = Icon::ICON1;
    bool newsWindowClosed_ = false;
};

} // namespace pelkora
