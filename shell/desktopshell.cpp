#include "desktopshell.h"

#include "art.h"
#include "browser.h"
#include "itempage.h"
#include "systray.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace pelkora {

using link::Msg;

namespace {
constexpr int Columns = 4;
}

DesktopShell::DesktopShell(ShellOptions options, link::WindowLink::Factory windows, QObject *parent)
    : QObject(parent),
      options_(std::move(options)),
      menu_(std::make_unique<QMenu>(QStringLiteral("PMenu"))),
      icon1_(ArtIcon(QStringLiteral("ICON1"))),
      icon2_(ArtIcon(QStringLiteral("ICON2"))),
      tray_(std::make_unique<SysTray>(menu_.get())),
      fetch_(options_.feedBaseUrl, options_.fetchWait),
      link_(std::move(windows)),
      controller_(*this, timer1_, timer2_, fetch_, options_.intervals)
{
    PMenu = menu_.get();
    PMenu->setObjectName(QStringLiteral("PMenu"));
    Ac = PMenu->addAction(QStringLiteral("Aç"));
    Ac->setObjectName(QStringLiteral("Ac"));
    TAMRIK = PMenu->addAction(QStringLiteral("TAMRIK"));
    TAMRIK->setObjectName(QStringLiteral("TAMRIK"));
    About = PMenu->addAction(QStringLiteral("Hakkında"));
    About->setObjectName(QStringLiteral("About"));
    Kapat = PMenu->addAction(QStringLiteral("Kapat"));
    Kapat->setObjectName(QStringLiteral("Kapat"));

    connect(Ac, &QAction::triggered, this, [this] { controller_.Ac_Click(); });
    connect(TAMRIK, &QAction::triggered, this, &DesktopShell::TAMRIK_Click);
    connect(About, &QAction::triggered, this, &DesktopShell::About_Click);
    connect(Kapat, &QAction::triggered, this, [this] { controller_.Kapat_Click(); });
    connect(tray_.get(), &SysTray::message, this, [this](int m) { controller_.Form_MouseMove(m); });
    connect(&timer1_.qtimer(), &QTimer::timeout, this, [this] { controller_.Timer1_Timer(); });
    connect(&timer2_.qtimer(), &QTimer::timeout, this, [this] { controller_.Timer2_Timer(); });
    connect(&link_, &link::WindowLink::connected, this, &DesktopShell::sendState);
    connect(&link_, &link::WindowLink::received, this, &DesktopShell::received);
    connect(&link_, &link::WindowLink::lost, this, &DesktopShell::windowsLost);
    connect(&link_, &link::WindowLink::stopped, this, [this] { describeAnswer_ = nullptr; });
}

DesktopShell::~DesktopShell() = default;

void DesktopShell::start()
{
    // The window process starts while the first fetch waits, so the news
    // window shows as soon as the list is in.
    startupPending_ = true;
    updateWindows(true);
    controller_.Form_Load();
}

void DesktopShell::describeWindows(std::function<void(const link::Message &)> answer)
{
    describeAnswer_ = std::move(answer);
    send(Msg::Describe);
}

void DesktopShell::TAMRIK_Click()
{
    OpenInBrowser(options_.homePage);
}

void DesktopShell::About_Click()
{
    aboutShown_ = true;
    updateWindows(true);
    send(Msg::ShowAbout);
}

void DesktopShell::send(Msg type, qint32 a, qint32 b, const QString &text)
{
    link::Message m { type, a, b };
    m.text = text;
    link_.send(m);
}

void DesktopShell::sendState()
{
    if (listSetUp_)
        send(Msg::SetupList);
    if (rowsSet_) {
        send(Msg::SetRowCount, static_cast<qint32>(rows_.size() + 1));
        for (int r = 0; r < rows_.size(); ++r)
            for (int c = 0; c < Columns; ++c)
                if (!rows_[r][c].isNull())
                    send(Msg::SetCell, r + 1, c, rows_[r][c]);
    }
    if (currentRow_ > 0)
        send(Msg::SetCurrentRow, currentRow_);
    send(Msg::SetIcon, windowIcon_ == Icon::ICON2 ? 1 : 0);
    if (!page_.isNull())
        send(Msg::Navigate, 0, 0, page_);
    if (scroll_ > 0)
        send(Msg::SetScroll, scroll_);
    if (newsPlaced_)
        send(Msg::PlaceNews, newsPos_.x(), newsPos_.y());
    if (newsShown_)
        send(Msg::ShowNews);
    if (popupShown_)
        send(Msg::ShowPopup, 0, 0, popupPage_);
    if (aboutShown_)
        send(Msg::ShowAbout);
}

void DesktopShell::received(const link::Message &m)
{
    switch (m.type) {
    case Msg::CloseRequested:
        // The news window's own close request; hides it until the exit command.
        if (controller_.Form_Unload()) {
            newsClosed_ = true;
            newsShown_ = false;
            updateWindows(false);
            QTimer::singleShot(0, this, &DesktopShell::maybeEnd);
        }
        break;
    case Msg::RowClicked:
        if (m.a >= 0 && m.a <= rows_.size())
            controller_.MSFlexGrid1_Click(m.a);
        break;
    case Msg::CurrentRowChanged:
        currentRow_ = std::clamp<int>(m.a, 0, static_cast<int>(rows_.size()));
        break;
    case Msg::ScrollChanged:
        scroll_ = std::max(m.a, 0);
        break;
    case Msg::NewsMoved:
        newsPlaced_ = true;
        newsPos_ = QPoint(m.a, m.b);
        break;
    case Msg::PopupClosed:
        popupGone();
        break;
    case Msg::AboutClosed:
        aboutShown_ = false;
        updateWindows(false);
        maybeEnd();
        break;
    case Msg::OpenUrl: {
        // The window process says a person clicked this; it still goes out
        // only as the item's own link or a link that stands in the detail
        // of the page that window was given.
        const QUrl url(m.text, QUrl::StrictMode);
        const QString &page = m.a == qint32(link::Window::Popup) ? popupPage_ : page_;
        if (AddressStandsInPage(page, url))
            OpenInBrowser(url);
        else
            qWarning("pelkora: a page asked to open an address that is not its own; refused");
        break;
    }
    case Msg::Exposed:
        emit windowExposed(m.a);
        break;
    case Msg::Description:
        if (auto answer = std::exchange(describeAnswer_, nullptr))
            answer(m);
        break;
    default:
        break; // nothing else is the window process's to say
    }
}

void DesktopShell::windowsLost()
{
    qWarning("pelkora: the window process ended unexpectedly; a new one shows its windows again");
    // What was on screen is gone, not what should show: a new window process
    // shows it all again, the alert's popup included, so polling never stays
    // stopped for a popup nobody can see. Early deaths hold it back a while.
    updateWindows(false);
}

void DesktopShell::updateWindows(bool personAsked)
{
    const bool wanted = (!newsClosed_ && (startupPending_ || newsShown_)) || popupShown_ || aboutShown_;
    if (wanted)
        link_.start(personAsked);
    else
        link_.end();
}

void DesktopShell::maybeEnd()
{
    if (newsClosed_ && !aboutShown_)
        emit ended();
}

void DesktopShell::setRowCount(int rows)
{
    // As the list does: rows rewritten in place, and a current row past the
    // new end falls back to the last row.
    const int count = std::max(rows - 1, 0);
    rowsSet_ = true;
    rows_.resize(count);
    for (QStringList &row : rows_)
        while (row.size() < Columns)
            row << QString();
    if (count == 0)
        currentRow_ = 0;
    else if (currentRow_ > count)
        currentRow_ = count;
    send(Msg::SetRowCount, rows);
}

void DesktopShell::setCell(int row, int column, const QString &text)
{
    if (row < 1 || row > rows_.size() || column < 0 || column >= Columns)
        return;
    rows_[row - 1][column] = text.isNull() ? QStringLiteral("") : text;
    send(Msg::SetCell, row, column, text);
}

void DesktopShell::setupList()
{
    listSetUp_ = true;
    send(Msg::SetupList);
}

int DesktopShell::currentRow() const
{
    return currentRow_;
}

void DesktopShell::setCurrentRow(int row)
{
    if (row >= 1 && row <= rows_.size()) {
        currentRow_ = row;
        scroll_ = 0; // the list shows its current row, as it does when the row is set
        send(Msg::SetCurrentRow, row);
    }
}

void DesktopShell::navigateDetail(const QString &page)
{
    page_ = page.isNull() ? QStringLiteral("") : page;
    send(Msg::Navigate, 0, 0, page_);
}

void DesktopShell::startupFinished()
{
    startupPending_ = false;
    newsShown_ = true;
    updateWindows(true);
    send(Msg::ShowNews);
}

void DesktopShell::showNewsWindow()
{
    newsShown_ = true;
    updateWindows(true);
    send(Msg::ShowNews);
}

void DesktopShell::hideNewsWindow()
{
    newsShown_ = false;
    send(Msg::HideNews);
    updateWindows(false);
}

void DesktopShell::closeNewsWindow()
{
    // The close comes back as the news window's unload, as any close request does.
    if (!controller_.Form_Unload())
        return;
    newsClosed_ = true;
    newsShown_ = false;
    startupPending_ = false;
    send(Msg::CloseNews);
    updateWindows(false);
    QTimer::singleShot(0, this, &DesktopShell::maybeEnd);
}

void DesktopShell::bringNewsWindowForward()
{
    // Foreground without showing a hidden window.
    if (newsShown_)
        send(Msg::RaiseNews);
}

void DesktopShell::setWindowIcon(Icon icon)
{
    windowIcon_ = icon;
    send(Msg::SetIcon, icon == Icon::ICON2 ? 1 : 0);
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
    return popupShown_;
}

void DesktopShell::showPopup(const QString &page)
{
    popupShown_ = true;
    popupPage_ = page;
    send(Msg::ShowPopup, 0, 0, page);
    updateWindows(false);
}

void DesktopShell::closePopup()
{
    if (!popupShown_)
        return;
    send(Msg::ClosePopup);
    popupGone();
}

void DesktopShell::popupGone()
{
    // Whatever closed it, the popup's unload runs once.
    if (!popupShown_)
        return;
    popupShown_ = false;
    controller_.Form2_Unload();
    updateWindows(false);
}

} // namespace pelkora
