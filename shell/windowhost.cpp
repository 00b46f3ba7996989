/*
 * Runs the program's windows in the window process: orders from the resident process arrive over
 * the channel in handle(), and what a person does in a window goes back through send(). The news
 * window exists hidden from the start, so its list, icon and position can be filled in before it
 * shows. Its page and scroll position wait for showNews(). The popup and the about window are made
 * on demand. An End message or a closed channel leads to finish().
 */
#include "windowhost.h"

#include "art.h"
#include "channel.h"
#include "form1.h"
#include "form2.h"
#include "frmabout.h"
#include "pageview.h"

#include <QEvent>
#include <QLocalSocket>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

namespace pelkora {

using link::Msg;

namespace {

// Tells once when a window is first on screen after each showing.
class ExposureWatch : public QObject {
public:
    ExposureWatch(QWidget *widget, std::function<void()> exposed)
        : QObject(widget), widget_(widget), exposed_(std::move(exposed))
    {
        widget->installEventFilter(this);
        watchWindow();
    }
    void rearm()
    {
        told_ = false;
        watchWindow();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // One filter serves two objects: the widget tells that its native window was made or
        // replaced, and that window tells of exposure. Expose events also come when a window goes
        // off screen, so isExposed() is checked too.
        if (watched == widget_ && event->type() == QEvent::WinIdChange)
            watchWindow();
        else if (watched != widget_ && event->type() == QEvent::Expose && !told_
            && static_cast<QWindow *>(watched)->isExposed()) {
            told_ = true;
            exposed_();
        }
        return false;
    }

private:
    void watchWindow()
    {
        if (QWindow *w = widget_->windowHandle(); w && w != window_) {
            window_ = w;
            w->installEventFilter(this);
        }
    }
    QWidget *widget_;
    QPointer<QWindow> window_;
    std::function<void()> exposed_;
    bool told_ = false;
};

} // namespace

WindowHost::WindowHost(const QString &socketName, QObject *parent)
    : QObject(parent),
      icon1_(ArtIcon(QStringLiteral("ICON1"))),
      icon2_(ArtIcon(QStringLiteral("ICON2"))),
      profile_(CreateViewProfile(this)),
      form1_(std::make_unique<Form1>(profile_))
{
    form1_->QWidget::setWindowIcon(icon1_);
    // Closing asks the resident process, which hides the window or ends.
    form1_->onCloseRequest = [this] {
        send(Msg::CloseRequested);
        return false;
    };
    form1_->onRowClicked = [this](int row) { send(Msg::RowClicked, row); };
    form1_->onMoved = [this](const QPoint &at) { channel_->send({ Msg::NewsMoved, at.x(), at.y() }); };
    // Grid rows count from 0, while the resident process counts from 1 with 0 for none: row 0 goes
    // out as 1, and no current cell, -1, as 0.
    connect(form1_->MSFlexGrid1, &QTableWidget::currentCellChanged, this,
        [this](int row) { send(Msg::CurrentRowChanged, row + 1); });
    // pendingScroll_ is -1 when nothing waits. While a position waits to be restored, the bar's
    // own moves stay unreported, or they would overwrite the position the resident process keeps.
    connect(form1_->MSFlexGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A hidden list only moves because its rows were set: not the user's position.
        if (form1_->isVisible() && pendingScroll_ < 0)
            send(Msg::ScrollChanged, value);
    });
    connect(form1_->WebBrowser1, &PageView::openInBrowser, this, [this](const QUrl &url) {
        send(Msg::OpenUrl, qint32(link::Window::News), url.toString(QUrl::FullyEncoded));
    });
    watchExposure(form1_.get(), link::Window::News);

    auto *socket = new QLocalSocket;
    socket->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    channel_ = new link::Channel(socket, this);
    connect(channel_, &link::Channel::received, this, &WindowHost::handle);
    connect(channel_, &link::Channel::closed, this, &WindowHost::finish);
    socket->connectToServer(socketName);
    send(Msg::Hello, link::ProtocolVersion);
}

WindowHost::~WindowHost()
{
    if (channel_)
        channel_->disconnect(this);
    // The popup uses the same profile, which is a child of this object and so outlives this
    // destructor's body.
    delete popup_;
    delete about_;
    // Pages go before the profile they were made with.
    form1_.reset();
}

Form2 *WindowHost::popup() const
{
    return popup_;
}
FrmAbout *WindowHost::about() const
{
    return about_;
}

void WindowHost::send(Msg type, qint32 a, const QString &text)
{
    link::Message m { type, a };
    m.text = text;
    channel_->send(m);
}

void WindowHost::watchExposure(QWidget *window, link::Window kind)
{
    auto *watch = new ExposureWatch(window, [this, kind] { send(Msg::Exposed, static_cast<qint32>(kind)); });
    window->setProperty("pelkora_exposure", QVariant::fromValue(static_cast<QObject *>(watch)));
}

void WindowHost::handle(const link::Message &m)
{
    switch (m.type) {
    case Msg::SetupList:
        form1_->setupList();
        break;
    case Msg::SetRowCount:
        form1_->setRowCount(m.a);
        break;
    case Msg::SetCell:
        form1_->setCell(m.a, m.b, m.text);
        break;
    case Msg::SetCurrentRow:
        form1_->setCurrentRow(m.a);
        if (!form1_->isVisible())
            revealCurrent_ = true; // laid out only once shown
        break;
    case Msg::SetScroll:
        pendingScroll_ = m.a;
        if (form1_->isVisible())
            applyScroll();
        break;
    case Msg::Navigate:
        if (form1_->isVisible()) {
            form1_->WebBrowser1->navigate(m.text);
        } else {
            // A hidden pane loads nothing: no renderer time, no script running unseen.
            pendingPage_ = m.text;
            // A flag of its own, because an empty page is a valid one to show. A later Navigate
            // replaces the waiting page.
            pagePending_ = true;
        }
        break;
    case Msg::SetIcon:
        form1_->QWidget::setWindowIcon(m.a == 1 ? icon2_ : icon1_);
        break;
    case Msg::ShowNews:
        showNews();
        break;
    case Msg::HideNews:
    case Msg::CloseNews:
        form1_->hide();
        break;
    case Msg::RaiseNews:
        if (form1_->isVisible()) {
            form1_->raise();
            form1_->activateWindow();
        }
        break;
    case Msg::ShowPopup:
        showPopup(m.text);
        break;
    case Msg::ClosePopup:
        if (popup_) {
            // The resident process already counts this popup as closed. A report of it could cross
            // with a new ShowPopup and mark the new popup as gone, so onUnload stays quiet while
            // close() runs.
            closingPopup_ = true;
            popup_->close();
            closingPopup_ = false;
        }
        break;
    case Msg::ShowAbout:
        showAbout();
        break;
    case Msg::End:
        finish();
        break;
    case Msg::Describe:
        channel_->send(description());
        break;
    case Msg::Ping:
        send(Msg::Pong);
        break;
    case Msg::PlaceNews:
        form1_->placeAt(QPoint(m.a, m.b));
        break;
    default:
        break; // nothing else is asked of this side
    }
}

void WindowHost::showNews()
{
    if (QObject *watch = form1_->property("pelkora_exposure").value<QObject *>(); watch && !form1_->isVisible())
        static_cast<ExposureWatch *>(watch)->rearm();
    form1_->showCentred(); // centred only the first time it appears
    form1_->raise();
    form1_->activateWindow();
    if (pagePending_) {
        pagePending_ = false;
        form1_->WebBrowser1->navigate(pendingPage_);
    }
    // A waiting scroll position wins over revealing the row: with row 7 current and scroll 3
    // waiting, the list goes back to 3.
    if (std::exchange(revealCurrent_, false) && pendingScroll_ < 0)
        form1_->setCurrentRow(form1_->currentRow()); // the view lays itself out first
    if (pendingScroll_ >= 0)
        // The list knows its scroll range once it is laid out as shown.
        QTimer::singleShot(0, this, &WindowHost::applyScroll);
}

// Leaves the position waiting if the window was hidden again before the timer ran; the next
// showNews() tries again.
void WindowHost::applyScroll()
{
    if (pendingScroll_ < 0 || !form1_->isVisible())
        return;
    QScrollBar *bar = form1_->MSFlexGrid1->verticalScrollBar();
    // Cleared first, so the valueChanged handler reports the move that setValue() makes.
    const int value = std::exchange(pendingScroll_, -1);
    bar->setValue(value);
    // The bar clamps to its range. Asked for 40 when its maximum is 25 and it already stands
    // there, it does not move and valueChanged stays silent, so the real value is sent here to
    // correct the resident process's copy.
    if (bar->value() != value)
        send(Msg::ScrollChanged, bar->value());
}

void WindowHost::showPopup(const QString &page)
{
    if (!popup_) {
        popup_ = new Form2(profile_);
        popup_->onUnload = [this] {
            if (!closingPopup_ && !finished_)
                send(Msg::PopupClosed);
        };
        connect(popup_->WebBrowser1, &PageView::openInBrowser, this, [this](const QUrl &url) {
            send(Msg::OpenUrl, qint32(link::Window::Popup), url.toString(QUrl::FullyEncoded));
        });
        watchExposure(popup_, link::Window::Popup);
    }
    popup_->place();
    popup_->show();
    popup_->WebBrowser1->navigate(page);
}

void WindowHost::showAbout()
{
    if (!about_) {
        about_ = new FrmAbout;
        connect(about_, &QObject::destroyed, this, [this] {
            if (!finished_)
                send(Msg::AboutClosed);
        });
        watchExposure(about_, link::Window::About);
        about_->placeCentred();
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

// Combines the visible windows in a as link::Window bits and puts the current row in b. The list
// holds the scroll value, the popup's page, then the cells row by row: with four columns, the cell
// at row 1, column 2 is entry 2 + 1 * 4 + 2 = 8. A missing cell adds an empty string so later ones
// keep their places.
link::Message WindowHost::description() const
{
    link::Message d { Msg::Description };
    d.a = (form1_->isVisible() ? int(link::Window::News) : 0) | (popup_ && popup_->isVisible() ? int(link::Window::Popup) : 0)
        | (about_ && about_->isVisible() ? int(link::Window::About) : 0);
    d.b = form1_->currentRow();
    d.text = form1_->WebBrowser1->currentPage();
    const QTableWidget *grid = form1_->MSFlexGrid1;
    d.list << QString::number(grid->verticalScrollBar()->value())
           << (popup_ ? popup_->WebBrowser1->currentPage() : QString());
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            d.list << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    return d;
}

// A second call returns at once, so finished() is emitted once. finished_ is set before the
// windows are hidden, which keeps the popup and about handlers from sending.
void WindowHost::finish()
{
    if (finished_)
        return;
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
