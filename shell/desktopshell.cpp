#include "desktopshell.h"

#include "art.h"
#include "desktopwindow.h"
#include "form1.h"
#include "form2.h"
#include "frmabout.h"
#include "pageview.h"
#include "systray.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace pelkora {

DesktopShell::DesktopShell(ShellOptions options, QObject *parent)
    : QObject(parent),
      options_(std::move(options)),
      icon1_(ArtIcon(QStringLiteral("ICON1"))),
      icon2_(ArtIcon(QStringLiteral("ICON2"))),
      profile_(CreateViewProfile(this)),
      form1_(std::make_unique<Form1>(profile_)),
      tray_(std::make_unique<SysTray>(form1_->PMenu)),
      fetch_(options_.feedBaseUrl, options_.fetchWait),
      controller_(*this, timer1_, timer2_, fetch_, options_.intervals)
{
    form1_->QWidget::setWindowIcon(icon1_);
    form1_->onCloseRequest = [this] {
        const bool closes = controller_.Form_Unload();
        if (closes) {
            newsWindowClosed_ = true;
            QTimer::singleShot(0, this, &DesktopShell::maybeEnd);
        }
        return closes;
    };
    form1_->onRowClicked = [this](int row) { controller_.MSFlexGrid1_Click(row); };
    connect(form1_->Ac, &QAction::triggered, this, [this] { controller_.Ac_Click(); });
    connect(form1_->TAMRIK, &QAction::triggered, this, &DesktopShell::TAMRIK_Click);
    connect(form1_->About, &QAction::triggered, this, &DesktopShell::About_Click);
    connect(form1_->Kapat, &QAction::triggered, this, [this] { controller_.Kapat_Click(); });
    connect(tray_.get(), &SysTray::message, this, [this](int m) { controller_.Form_MouseMove(m); });
    connect(&timer1_.qtimer(), &QTimer::timeout, this, [this] { controller_.Timer1_Timer(); });
    connect(&timer2_.qtimer(), &QTimer::timeout, this, [this] { controller_.Timer2_Timer(); });
}

DesktopShell::~DesktopShell()
{
    delete popup_;
    delete about_;
    // Pages go before the profile they were made with.
    form1_.reset();
}

Form2 *DesktopShell::popup() const
{
    return popup_;
}
FrmAbout *DesktopShell::about() const
{
    return about_;
}

void DesktopShell::start()
{
    controller_.Form_Load();
}

void DesktopShell::TAMRIK_Click()
{
    OpenInBrowser(options_.homePage);
}

void DesktopShell::About_Click()
{
    if (!about_) {
        about_ = new FrmAbout;
        connect(about_, &QObject::destroyed, this, [this] {
            about_ = nullptr;
            maybeEnd();
        });
        about_->placeCentred();
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void DesktopShell::maybeEnd()
{
    if (newsWindowClosed_ && !about_)
        emit ended();
}

void DesktopShell::setRowCount(int rows)
{
    form1_->setRowCount(rows);
}
void DesktopShell::setCell(int row, int column, const QString &text)
{
    form1_->setCell(row, column, text);
}
void DesktopShell::setupList()
{
    form1_->setupList();
}
int DesktopShell::currentRow() const
{
    return form1_->currentRow();
}
void DesktopShell::setCurrentRow(int row)
{
    form1_->setCurrentRow(row);
}
void DesktopShell::navigateDetail(const QString &page)
{
    form1_->WebBrowser1->navigate(page);
}
void DesktopShell::startupFinished()
{
    form1_->showCentred();
}

void DesktopShell::showNewsWindow()
{
    form1_->showCentred(); // centred only the first time it appears
    form1_->raise();
    form1_->activateWindow();
}

void DesktopShell::hideNewsWindow()
{
    form1_->hide();
}
void DesktopShell::closeNewsWindow()
{
    form1_->close();
}

void DesktopShell::bringNewsWindowForward()
{
    // Foreground without showing a hidden window.
    if (form1_->isVisible()) {
        form1_->raise();
        form1_->activateWindow();
    }
}

void DesktopShell::setWindowIcon(Icon icon)
{
    windowIcon_ = icon;
    form1_->QWidget::setWindowIcon(iconOf(icon));
}

void DesktopShell::trayInstall()
{
    trayIcon_ = windowIcon_;
    tray_->install(iconOf(windowIcon_));
}

void DesktopShell::trayUpdate()
{
    if (!tray_->installed())
        return;
    trayIcon_ = windowIcon_;
    tray_->update(iconOf(windowIcon_));
}

void DesktopShell::trayDelete()
{
    tray_->remove();
}

bool DesktopShell::popupVisible() const
{
    return popup_ && popup_->isVisible();
}

void DesktopShell::showPopup(const QString &page)
{
    if (!popup_) {
        popup_ = new Form2(profile_);
        popup_->onUnload = [this] { controller_.Form2_Unload(); };
    }
    popup_->place();
    popup_->show();
    popup_->WebBrowser1->navigate(page);
}

void DesktopShell::closePopup()
{
    if (popup_)
        popup_->close();
}

} // namespace pelkora
