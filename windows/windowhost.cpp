#include "windows/windowhost.h"

#include "common/art.h"
#include "link/channel.h"
#include "link/localsocket.h"
#include "link/peercredentials.h"
#include "windows/accessibility.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/frmabout.h"
#include "windows/pageview.h"
#include "windows/windowwatch.h"

#include <QApplication>
#include <QScreen>
#include <QDialog>
#include <QEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#ifdef Q_OS_WIN
#include <cwchar>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace pelkora {

using link::Msg;

namespace {

// Whether the resident shows its tray menu (the system's menu window, or
// Qt's popup where the platform's menus are turned off).
// On Windows a window of another process taking the foreground closes that
// menu at once: a bring-forward that arrives after the person opened the
// menu (the window process busy, a second start's request still on its way)
// must not take it away. Elsewhere the window manager decides.
bool ResidentMenuOpen([[maybe_unused]] qint64 residentPid)
{
#ifdef Q_OS_WIN
    // In one process (the tests') its own windows are not the menu.
    if (residentPid <= 0 || residentPid == qint64(GetCurrentProcessId()))
        return false;
    struct Search {
        DWORD pid;
        bool found;
    } search { static_cast<DWORD>(residentPid), false };
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto *s = reinterpret_cast<Search *>(data);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t name[64] = {};
            if (pid == s->pid && IsWindowVisible(window) && GetClassNameW(window, name, 63) > 0
                && (std::wcscmp(name, L"#32768") == 0 || std::wcsstr(name, L"QWindowPopup")))
                s->found = true;
            return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
#else
    return false;
#endif
}

} // namespace

WindowHost::WindowHost(const QString &socketName, QObject *parent)
    : QObject(parent),
      icon1_(ArtIcon(Icon::ICON1)),
      icon2_(ArtIcon(Icon::ICON2)),
      profile_(CreateViewProfile(this))
{
    // Before the windows: an accessible object is made once per widget,
    // and the first question (a name set) may come as a window is built.
    InstallWindowRoles();
    form1_ = std::make_unique<Form1>(profile_);
    form1_->QWidget::setWindowIcon(icon1_);
    // Closing asks the resident process, which hides the window or ends.
    form1_->onCloseRequest = [this] {
        send(Msg::CloseRequested);
        return false;
    };
    form1_->onRowClicked = [this](int row) { send(link::Message(Msg::RowClicked).with("row", row)); };
    form1_->onMoved
        = [this](const QPoint &at) { send(link::Message(Msg::NewsMoved).with(at)); };
    connect(form1_->MSFlexGrid1, &QTableWidget::currentCellChanged, this,
        [this](int row) { send(link::Message(Msg::CurrentRowChanged).with("row", link::GridRow(row))); });
    connect(form1_->MSFlexGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A hidden list only moves because its rows were set: not the user's position.
        if (form1_->isVisible() && pendingScroll_ < 0)
            send(link::Message(Msg::ScrollChanged).with("value", value));
    });
    connect(form1_->MSFlexGrid1->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (form1_->isVisible() && pendingSideways_ < 0)
            send(link::Message(Msg::ListScrolledSideways).with("value", value));
    });
    form1_->onColumnResized = [this](int column, int width) {
        send(link::Message(Msg::ColumnResized).with("column", column).with("width", width));
    };
    connect(form1_->WebBrowser1, &PageView::scrolled, this, [this](const QPoint &at) {
        send(link::Message(Msg::PageScrolled)
                 .with("window", qint32(link::Window::News))
                 .with(at));
    });
    connect(form1_->WebBrowser1, &PageView::openInBrowser, this, [this](const QUrl &url) {
        send(link::Message(Msg::OpenUrl)
                 .with("window", qint32(link::Window::News))
                 .with("url", url.toString(QUrl::FullyEncoded)));
    });
    watchExposure(form1_.get(), link::Window::News);
    qApp->installEventFilter(new ForeignWindowGuard(this));

    auto *socket = new link::LocalSocket;
    socket_ = socket;
    channel_ = new link::Channel(socket, this);
    connect(channel_, &link::Channel::received, this, &WindowHost::handle);
    connect(channel_, &link::Channel::closed, this, &WindowHost::finish);
    socket->connectToServer({ socketName, true });
    send(link::Message(Msg::Hello).with("version", link::ProtocolVersion));
}

WindowHost::~WindowHost()
{
    // Keeps a closing channel from calling finish() on a host that is already being taken down.
    if (channel_)
        channel_->disconnect(this);
    popupWindow_.reset();
    delete about_;
    // Pages go before the profile they were made with.
    form1_.reset();
}

// Null unless the popup is loaded, even though the window behind it is kept in popupWindow_ for
// the next alert.
Form2 *WindowHost::popup() const
{
    return popup_;
}
FrmAbout *WindowHost::about() const
{
    return about_;
}

void WindowHost::send(const link::Message &m)
{
    channel_->send(m);
}

void WindowHost::watchExposure(QWidget *window, link::Window kind)
{
    // The watch is a child of the window and goes with it. The property is how rearmExposure()
    // finds it again; its cast relies on nothing else being stored under that name.
    auto *watch = new ExposureWatch(
        window, [this, kind] { send(link::Message(Msg::Exposed).with("window", static_cast<qint32>(kind))); });
    window->setProperty("pelkora_exposure", QVariant::fromValue(static_cast<QObject *>(watch)));
}

void WindowHost::rearmExposure(QWidget *window)
{
    // A window hidden and shown again is on screen anew: its next exposure is told too.
    if (QObject *watch = window->property("pelkora_exposure").value<QObject *>())
        static_cast<ExposureWatch *>(watch)->rearm();
}

void WindowHost::handle(const link::Message &m)
{
    switch (m.type) {
    case Msg::State:
        if (const auto state = link::WindowState::read(m))
            apply(*state);
        break;
    case Msg::RaiseNews:
        if (form1_->isVisible())
            bringForward(form1_.get());
        break;
    case Msg::End:
        finish();
        break;
    case Msg::Describe:
        channel_->send(description().message());
        break;
    case Msg::Ping:
        send(Msg::Pong);
        break;
    default:
        break; // nothing else is asked of this side
    }
}

// The one way what the windows show changes: the whole value when this
// process starts, the changed fields after that, each in the order the state
// lists them, which needs no second pass: the list before its current row
// and scroll position (shown at the last of them), the pane's page and the
// place before the showing, the popup's page at its showing.
void WindowHost::apply(const link::WindowState &s)
{
    // A field added to the state is applied here too, or this fails to build.
    static_assert(link::WindowState::fieldCount() == 19, "apply() does not know every field of the window state");
    // Kept whole but for the rows, which the list itself holds. The tray's
    // place (the windows' monitor), the popup's page, scroll and place and
    // the about box's place are read from it at their showing.
    link::WindowState kept = s;
    kept.rows.reset();
    state_.merge(kept);

    if (s.feedOrigin)
        profile_->setFeedOrigin(QUrl(*s.feedOrigin));
    if (s.listSetUp.value_or(false))
        form1_->setupList();
    if (s.columnWidths)
        form1_->setColumnWidths(*s.columnWidths);
    if (s.rows)
        form1_->setRows(*s.rows);
    if (s.currentRow)
        form1_->setCurrentRow(*s.currentRow);
    if (s.listScrollY)
        pendingScroll_ = std::max(*s.listScrollY, -1);
    if (s.listScrollX)
        pendingSideways_ = std::max(*s.listScrollX, 0);
    // Where the list stands: a scroll position, or (-1) its current row in
    // view. A hidden list is laid out only once shown.
    if (s.currentRow || s.listScrollY || s.listScrollX) {
        if (form1_->isVisible())
            showListPosition();
        else
            positionPending_ = true;
    }
    if (s.page && form1_->isVisible())
        form1_->WebBrowser1->navigate(*s.page);
    else if (s.page)
        pagePending_ = true; // a hidden pane loads nothing: no renderer time, no script running unseen
    if (s.paneScroll)
        form1_->WebBrowser1->setScrollPosition(*s.paneScroll);
    if (s.icon)
        form1_->QWidget::setWindowIcon(IconOfNumber(*s.icon) == Icon::ICON2 ? icon2_ : icon1_);
    if (s.newsPosition)
        form1_->placeAt(*s.newsPosition);
    if (s.newsShown && *s.newsShown)
        showNews();
    else if (s.newsShown)
        form1_->hide();
    applyPopup(s);
    if (s.aboutShown.value_or(false))
        showAbout();
}

void WindowHost::applyPopup(const link::WindowState &s)
{
    if (s.popupShown) {
        if (*s.popupShown) {
            showPopup(state_.popupPage.value_or(QString()));
        } else if (popup_) {
            closingPopup_ = true;
            popup_->close();
            closingPopup_ = false;
        }
    } else if (s.popupPage && popup_ && popup_->isVisible()) {
        popup_->WebBrowser1->navigate(*s.popupPage);
        if (state_.popupScroll)
            popup_->WebBrowser1->setScrollPosition(*state_.popupScroll);
    }
}

void WindowHost::showNews()
{
    if (!form1_->isVisible())
        rearmExposure(form1_.get());
    form1_->showCentred(trayScreen()); // centred only the first time it appears
    bringForward(form1_.get());
    if (pagePending_) {
        pagePending_ = false;
        form1_->WebBrowser1->navigate(state_.page.value_or(QString()));
    }
    if (std::exchange(positionPending_, false))
        showListPosition();
}

// With a scroll of -1 and nothing sideways, bringing the current row into view is all there is to
// do. Otherwise the bars are set from the event loop, and the timer is dropped if this host goes
// first.
void WindowHost::showListPosition()
{
    if (pendingScroll_ < 0)
        form1_->setCurrentRow(form1_->currentRow()); // in view; the view lays itself out first
    // The list knows its scroll ranges once it is laid out as shown.
    if (pendingScroll_ >= 0 || pendingSideways_ >= 0)
        QTimer::singleShot(0, this, &WindowHost::applyScroll);
}

void WindowHost::applyScroll()
{
    if (!form1_->isVisible())
        return;
    // Sideways comes first because a pendingScroll_ of -1 ends the function below.
    if (pendingSideways_ >= 0) {
        QScrollBar *bar = form1_->MSFlexGrid1->horizontalScrollBar();
        // Cleared before setValue(), so that the handler connected in the constructor no longer
        // keeps silent and reports the move.
        const int value = std::exchange(pendingSideways_, -1);
        bar->setValue(value);
        if (bar->value() != value)
            send(link::Message(Msg::ListScrolledSideways).with("value", bar->value()));
    }
    if (pendingScroll_ < 0)
        return;
    QScrollBar *bar = form1_->MSFlexGrid1->verticalScrollBar();
    const int value = std::exchange(pendingScroll_, -1);
    bar->setValue(value);
    // The bar limits the value to its range: 50 asked of a bar that ends at 20 gives 20. If it
    // stood at 20 already, valueChanged does not fire, and this message alone tells the resident
    // process the real position.
    if (bar->value() != value)
        send(link::Message(Msg::ScrollChanged).with("value", bar->value()));
}

void WindowHost::showPopup(const QString &page)
{
    if (!popupWindow_) {
        popupWindow_ = std::make_unique<Form2>(profile_);
        Form2 *popup = popupWindow_.get();
        popup->onUnload = [this, popup] {
            state_.closed(link::Window::Popup);
            popup_ = nullptr;
            // Nothing of the page runs on behind the hidden window.
            popup->WebBrowser1->navigate(QString());
            if (!closingPopup_ && !finished_)
                send(Msg::PopupClosed);
        };
        popup->onMoved = [this](const QPoint &at) {
            send(link::Message(Msg::PopupMoved).with(at));
        };
        connect(popup->WebBrowser1, &PageView::scrolled, this, [this](const QPoint &at) {
            if (popup_)
                send(link::Message(Msg::PageScrolled)
                         .with("window", qint32(link::Window::Popup))
                         .with(at));
        });
        connect(popup->WebBrowser1, &PageView::openInBrowser, this, [this](const QUrl &url) {
            if (popup_)
                send(link::Message(Msg::OpenUrl)
                         .with("window", qint32(link::Window::Popup))
                         .with("url", url.toString(QUrl::FullyEncoded)));
        });
        watchExposure(popup, link::Window::Popup);
    } else if (!popup_) {
        rearmExposure(popupWindow_.get());
    }
    popup_ = popupWindow_.get();
    const bool appearing = !popup_->isVisible();
    popup_->setAccessibleDescription(AlertText(page));
    popup_->place(trayScreen(), state_.popupPosition);
    popup_->show();
    if (appearing)
        AnnounceAlert(popup_);
    popup_->WebBrowser1->navigate(page);
    if (state_.popupScroll)
        popup_->WebBrowser1->setScrollPosition(*state_.popupScroll);
}

void WindowHost::showAbout()
{
    if (!about_) {
        about_ = new FrmAbout;
        about_->onClosed = [this] {
            state_.closed(link::Window::About);
            about_ = nullptr; // closing: deleted later, never shown again
            if (!finished_)
                send(Msg::AboutClosed);
        };
        about_->onMoved = [this](const QPoint &at) {
            send(link::Message(Msg::AboutMoved).with(at));
        };
        watchExposure(about_, link::Window::About);
        if (state_.aboutPosition)
            about_->placeAt(*state_.aboutPosition);
        else
            about_->placeCentred(trayScreen());
    }
    about_->show();
    bringForward(about_);
}

QScreen *WindowHost::trayScreen() const
{
    // The monitor the person looks at for the icon; the primary one where
    // the platform tells no place.
    if (state_.trayAt)
        if (QScreen *s = QGuiApplication::screenAt(*state_.trayAt))
            return s;
    return QGuiApplication::primaryScreen();
}

void WindowHost::bringForward(QWidget *window)
{
    window->raise();
    if (socket_ && residentPid_ == 0)
        residentPid_ = link::PeerProcessId(socket_);
    if (!ResidentMenuOpen(residentPid_))
        window->activateWindow();
}

link::WindowsDescription WindowHost::description() const
{
    link::WindowsDescription d;
    // The visible windows are combined as bits; 0 means that none is on show.
    d.windows = (form1_->isVisible() ? int(link::Window::News) : 0)
        | (popup_ && popup_->isVisible() ? int(link::Window::Popup) : 0)
        | (about_ && about_->isVisible() ? int(link::Window::About) : 0);
    d.currentRow = form1_->currentRow();
    d.page = form1_->WebBrowser1->currentPage();
    const QTableWidget *grid = form1_->MSFlexGrid1;
    d.scroll = grid->verticalScrollBar()->value();
    d.popupPage = popup_ ? popup_->WebBrowser1->currentPage() : QString();
    // Cells are listed row by row, an empty string standing for a missing item so that places stay
    // fixed: with 3 columns, row 2 column 1 (from 0) is at 2 * 3 + 1 = 7.
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            d.cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    return d;
}

void WindowHost::finish()
{
    // Both an End message and a closed channel lead here; the flag lets the first one through
    // alone.
    if (finished_)
        return;
    // Set before the windows are hidden, so that their closing callbacks send nothing more.
    finished_ = true;
    channel_->disconnect(this);
    form1_->hide();
    if (popup_)
        popup_->hide();
    if (about_)
        about_->hide();
    emit finished();
}

} // namespace pelkora
