#include "resident/residentshell.h"

#include "common/art.h"
#include "common/browser.h"
#include "feed/fetchprocess.h"
#include "feed/itempage.h"
#include "feed/pagereading.h"
#include "resident/systray.h"
#include "resident/helperprograms.h"

#include <QAction>
#include <QCryptographicHash>
#include <QMenu>
#include <QTimer>

namespace pelkora {

using link::Msg;

ResidentShell::ResidentShell(ShellOptions options, link::WindowLink::Factory windows, QObject *parent)
    : QObject(parent),
      options_(std::move(options)),
      menu_(std::make_unique<QMenu>(QStringLiteral("PMenu"))),
      icon1_(ArtIcon(Icon::ICON1)),
      icon2_(ArtIcon(Icon::ICON2)),
      tray_(std::make_unique<SysTray>(menu_.get())),
      fetch_(options_.feedBaseUrl, options_.fetchWait,
          std::make_unique<FetchProcess>(options_.fetchProgram.isEmpty() ? FetchProgram() : options_.fetchProgram)),
      link_(std::move(windows), options_.windowTimings),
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
    connect(TAMRIK, &QAction::triggered, this, &ResidentShell::TAMRIK_Click);
    connect(About, &QAction::triggered, this, &ResidentShell::About_Click);
    connect(Kapat, &QAction::triggered, this, [this] { controller_.Kapat_Click(); });
    connect(tray_.get(), &SysTray::message, this, [this](int m) { controller_.Form_MouseMove(m); });
    connect(&timer1_.qtimer(), &QTimer::timeout, this, [this] { controller_.Timer1_Timer(); });
    connect(&timer2_.qtimer(), &QTimer::timeout, this, [this] { controller_.Timer2_Timer(); });
    connect(&connectivity_, &ConnectivityWatch::returned, this, [this] { controller_.ConnectivityReturned(); });
    connect(&link_, &link::WindowLink::connected, this, &ResidentShell::sendState);
    connect(&link_, &link::WindowLink::received, this, &ResidentShell::received);
    connect(&link_, &link::WindowLink::lost, this, &ResidentShell::windowsLost);
    connect(&link_, &link::WindowLink::hung, this, &ResidentShell::windowsHung);
    connect(&link_, &link::WindowLink::stopped, this, [this] { describeAnswer_ = nullptr; });
    connect(&link_, &link::WindowLink::unavailable, this, &ResidentShell::windowsUnavailable);
    flush_.setSingleShot(true);
    flush_.setInterval(0);
    connect(&flush_, &QTimer::timeout, this, &ResidentShell::flushChange);
    warm_.setSingleShot(true);
    connect(&warm_, &QTimer::timeout, this, [this] {
        if (!windowsWanted())
            link_.end();
    });
    shown_.icon = IconNumber(Icon::ICON1);
    shown_.listScrollY = -1;
    shown_.feedOrigin = options_.feedBaseUrl;
}

ResidentShell::~ResidentShell() = default;

void ResidentShell::start()
{
    // The window process starts while the first fetch waits, so the news
    // window shows as soon as the list is in.
    startupPending_ = true;
    updateWindows(true);
    controller_.Form_Load();
}

void ResidentShell::describeWindows(std::function<void(const link::WindowsDescription &)> answer)
{
    describeAnswer_ = std::move(answer);
    send(Msg::Describe);
}

void ResidentShell::TAMRIK_Click()
{
    OpenInBrowser(options_.homePage);
}

void ResidentShell::About_Click()
{
    link::WindowState c;
    withTray(c);
    c.aboutShown = true;
    change(c);
    updateWindows(true);
}

void ResidentShell::change(const link::WindowState &c)
{
    shown_.merge(c);
    change_.merge(c);
    // Changes made in one stretch (a whole list) go out as one message.
    if (!flush_.isActive())
        flush_.start();
}

void ResidentShell::flushChange()
{
    flush_.stop();
    if (std::exchange(rowsChanged_, false))
        change_.rows = shown_.rows;
    if (!change_.empty())
        link_.send(forWindows(std::exchange(change_, {})).message());
}

void ResidentShell::send(Msg type)
{
    flushChange(); // a command acts on the windows as they now are
    link_.send(link::Message(type));
}

void ResidentShell::sendState()
{
    // A new window process takes the whole value; changes follow it.
    flush_.stop();
    change_ = {};
    rowsChanged_ = false;
    link_.send(forWindows(shown_).message());
}

void ResidentShell::received(const link::Message &m)
{
    switch (m.type) {
    case Msg::CloseRequested:
        // The news window's own close request; hides it until the exit command.
        if (controller_.Form_Unload()) {
            newsClosed_ = true;
            hideNewsWindow();
            QTimer::singleShot(0, this, &ResidentShell::maybeEnd);
        }
        break;
    case Msg::RowClicked:
        if (const auto row = m.number("row"); row && *row >= 0 && *row <= rowCount())
            controller_.MSFlexGrid1_Click(*row);
        break;
    case Msg::PopupClosed:
        popupGone();
        break;
    case Msg::AboutClosed:
        shown_.closed(link::Window::About);
        updateWindows(false);
        maybeEnd();
        break;
    case Msg::OpenUrl:
        openFromPage(m);
        break;
    case Msg::Exposed:
        if (const auto window = m.number("window"))
            emit windowExposed(*window);
        break;
    case Msg::Description:
        if (auto answer = std::exchange(describeAnswer_, nullptr))
            if (const auto description = link::WindowsDescription::read(m))
                answer(*description);
        break;
    default:
        // What the person set in a window; nothing else is the window process's to say.
        remember(m);
        break;
    }
}

// What the person set in a window, kept so that a new window process shows
// it again.
void ResidentShell::remember(const link::Message &m)
{
    switch (m.type) {
    case Msg::CurrentRowChanged:
        // What the window already shows: kept, not sent back.
        if (const auto row = m.number("row"))
            shown_.currentRow = std::clamp<int>(*row, 0, rowCount());
        break;
    case Msg::ScrollChanged:
        if (const auto value = m.number("value"))
            shown_.listScrollY = std::max(*value, 0);
        break;
    case Msg::NewsMoved:
        if (const auto at = m.point())
            shown_.newsPosition = *at;
        break;
    case Msg::PopupMoved:
        if (const auto at = m.point(); at && popupShown())
            shown_.popupPosition = *at;
        break;
    case Msg::AboutMoved:
        if (const auto at = m.point(); at && aboutShown())
            shown_.aboutPosition = *at;
        break;
    case Msg::PageScrolled:
        if (const auto at = m.point()) {
            const QPoint scrolled(std::max(at->x(), 0), std::max(at->y(), 0));
            const auto window = m.number("window");
            if (window == qint32(link::Window::News))
                shown_.paneScroll = scrolled;
            else if (window == qint32(link::Window::Popup) && popupShown())
                shown_.popupScroll = scrolled;
        }
        break;
    case Msg::ListScrolledSideways:
        if (const auto value = m.number("value"))
            shown_.listScrollX = std::max(*value, 0);
        break;
    case Msg::ColumnResized:
        if (const auto column = m.number("column"), width = m.number("width");
            column && width && *column >= 0 && *column < Columns && *width >= 0) {
            if (!shown_.columnWidths)
                shown_.columnWidths = QList<int>(Columns, -1);
            (*shown_.columnWidths)[*column] = *width;
        }
        break;
    default:
        break;
    }
}

void ResidentShell::openFromPage(const link::Message &m)
{
    // The window process says a person clicked this; it still goes out
    // only as the item's own link or a link that stands in the detail
    // of the page that window was given.
    const QUrl url(m.text("url").value_or(QString()), QUrl::StrictMode);
    const bool popup = m.number("window") == qint32(link::Window::Popup);
    if (AddressStandsInPage((popup ? shown_.popupPage : shown_.page).value_or(QString()), url))
        OpenInBrowser(url);
    else
        qWarning("pelkora: a page asked to open an address that is not its own; refused");
}

void ResidentShell::windowsLost()
{
    qWarning("pelkora: the window process ended unexpectedly; a new one shows its windows again");
    // What was on screen is gone, not what should show: a new window process
    // shows it all again, the alert's popup included, so polling never stays
    // stopped for a popup nobody can see. Early deaths hold it back a while.
    updateWindows(false);
}

namespace {

QByteArray Digest(const QString &page)
{
    return QCryptographicHash::hash(page.toUtf8(), QCryptographicHash::Sha1);
}

// A window process ended as hung once may have been stopped from outside;
// twice with the same page, the page is what stops it.
constexpr int HangsBeforeText = 2;

} // namespace

void ResidentShell::windowsHung()
{
    // Either page on screen may be the one that could not be shown; the
    // news window shows the alert's page too, which counts once.
    QList<QByteArray> seen;
    for (const auto &page : { newsShown() ? shown_.page : std::nullopt, popupShown() ? shown_.popupPage : std::nullopt }) {
        if (!page || page->isEmpty())
            continue;
        const QByteArray digest = Digest(*page);
        if (seen.contains(digest))
            continue;
        seen << digest;
        if (hangs_.size() >= 16 && !hangs_.contains(digest))
            hangs_.clear();
        if (++hangs_[digest] == HangsBeforeText)
            qWarning("pelkora: a page stopped the windows twice; it is shown as its text");
    }
}

link::WindowState ResidentShell::forWindows(link::WindowState state) const
{
    // The popup must show and close whatever its page does: a page that
    // stopped the windows twice goes to them as its text alone.
    if (hangs_.isEmpty())
        return state;
    for (std::optional<QString> *page : { &state.page, &state.popupPage })
        if (*page && hangs_.value(Digest(**page)) >= HangsBeforeText)
            *page = PlainPage(**page);
    return state;
}

void ResidentShell::windowsUnavailable()
{
    // Without its window program (removed under a running copy) no window,
    // popup or about box can show again: the program ends as the exit
    // command ends it, rather than blinking for an alert nobody can close.
    qWarning("pelkora: ending, since no window can be shown; start it again once it is installed");
    endWhole();
}

void ResidentShell::endWhole()
{
    shown_.aboutShown = false;
    controller_.Kapat_Click();
}

bool ResidentShell::windowsWanted() const
{
    return (!newsClosed_ && (startupPending_ || newsShown())) || popupShown() || aboutShown();
}

void ResidentShell::updateWindows(bool personAsked)
{
    if (windowsWanted()) {
        warm_.stop();
        link_.start(personAsked);
    } else if (!newsClosed_ && options_.keepWarm.count() > 0 && link_.state() != link::WindowLink::State::Stopped
        && link_.state() != link::WindowLink::State::Ending) {
        if (!warm_.isActive())
            warm_.start(options_.keepWarm);
    } else {
        // Kapat ends it at once: the program is on its way out.
        warm_.stop();
        link_.end();
    }
}

void ResidentShell::maybeEnd()
{
    if (newsClosed_ && !aboutShown())
        emit ended();
}

} // namespace pelkora
