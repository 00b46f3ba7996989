#include "windows/pageview.h"

#include "feed/itempage.h"
#include "windows/clickrecorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QAuthenticator>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/types.h>
#elif defined(Q_OS_WIN)
#define NOMINMAX
#include <windows.h>
#endif

namespace pelkora {
namespace {

int hangTimeoutMs = 5000;
// How long after a person's click its address may still arrive: the page's
// own handler asks at once, so this only has to cover the trip, which on a
// loaded machine (a renderer among many) takes a second or more. A longer
// time lets no other address out: it must still be the clicked link's own,
// and one click sends one.
constexpr int ClickMs = 2500;

// Ends a renderer stuck in a script; it cannot be asked to.
bool KillProcess(qint64 pid)
{
    if (pid <= 0)
        return false;
#if defined(Q_OS_UNIX)
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
#elif defined(Q_OS_WIN)
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    const bool ok = TerminateProcess(process, 1);
    CloseHandle(process);
    return ok;
#else
    return false;
#endif
}

// The engine hands over addresses in its own canonical form (an apostrophe
// becomes %27); when that is the item's link, the link goes out as written.
QUrl addressToOpen(const QUrl &requested, const QString &page)
{
    const auto link = PageLink(page);
    if (!link)
        return requested;
    const QUrl exact(*link);
    return SameAddress(exact, requested) ? exact : requested;
}

} // namespace

class ItemWebPage : public QWebEnginePage {
public:
    ItemWebPage(ViewProfile *profile, PageView *view) : QWebEnginePage(profile, view), view_(view)
    {
        connect(this, &QWebEnginePage::newWindowRequested, view,
            [view](QWebEngineNewWindowRequest &request) { view->newWindowFromPage(request.requestedUrl()); });
        // The proxy's credentials come from its address, as the fetch
        // program's do; without them the load fails, with no dialog.
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [profile](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) {
                QString user, password;
                if (profile->takeProxyCredentials(proxyHost, &user, &password)) {
                    authenticator->setUser(user);
                    authenticator->setPassword(password);
                }
            });
        addScript(QStringLiteral("pelkora-clicks"), QString::fromUtf8(ClickRecorder), QWebEngineScript::ApplicationWorld,
            false);
        addScript(QStringLiteral("pelkora-guards"), QString::fromUtf8(FrameGuards), QWebEngineScript::ApplicationWorld,
            true);
        // A page has no peer connections: their sockets reach any host and
        // pass neither the interceptor nor the page's policy. In every frame,
        // before the page's own script.
        addScript(QStringLiteral("pelkora-no-peers"),
            QStringLiteral("for (const n of ['RTCPeerConnection', 'webkitRTCPeerConnection']) "
                           "{ try { delete window[n]; } catch (e) {} }"),
            QWebEngineScript::MainWorld, true);
    }

    // Every document from now on says, in the isolated world, which page
    // given it is.
    void markPage(int serial)
    {
        for (const QWebEngineScript &old : scripts().find(QStringLiteral("pelkora-page")))
            scripts().remove(old);
        addScript(QStringLiteral("pelkora-page"),
            QStringLiteral("Object.defineProperty(window, 'pelkoraPage', { value: %1 });").arg(serial),
            QWebEngineScript::ApplicationWorld, false);
    }

protected:
    // A page's dialogs would be the program's windows speaking for the page:
    // none shows, and each returns at once as if dismissed. Leaving the page
    // is always allowed, so the next page the view is given can come.
    void javaScriptAlert(const QUrl &, const QString &) override { }
    bool javaScriptConfirm(const QUrl &, const QString &msg) override
    {
        return msg
            == QCoreApplication::translate(
                "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }

    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        return view_->acceptFromPage(url, type, isMainFrame);
    }

private:
    // A script run as each document is made, before the page's own.
    void addScript(const QString &name, const QString &source, quint32 world, bool subFrames)
    {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(world);
        script.setRunsOnSubFrames(subFrames);
        scripts().insert(script);
    }
    PageView *view_;
};

PageView::PageView(ViewProfile *profile, QWidget *parent) : QWebEngineView(parent), profile_(profile)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    installEventFilter(this);
    watchdog_.setHangTimeout(hangTimeoutMs);
    itemPage_ = new ItemWebPage(profile_, this);
    setPage(itemPage_);
    pageUrl_ = profile_->addPageAddress();
    connect(itemPage_, &QWebEnginePage::loadStarted, this, [this] { watchdog_.loadEvent(); });
    connect(itemPage_, &QWebEnginePage::loadFinished, this, [this] {
        watchdog_.loadEvent();
        loaded_ = true;
        applyScroll();
    });
    connect(itemPage_, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF &at) {
        // Loading starts at the top: that is no place of the person's.
        if (loaded_ && !pendingScroll_)
            emit scrolled(at.toPoint());
    });
    connect(itemPage_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        QMetaObject::invokeMethod(this, [this] { watchdog_.rendererGone(); }, Qt::QueuedConnection);
    });
}

PageView::~PageView()
{
    // The page goes first, while this is still a whole view: the engine
    // answers the question still out as the page goes (the watchdog, gone
    // after it, takes no answer).
    delete itemPage_;
    itemPage_ = nullptr;
    profile_->removePage(pageUrl_);
}

void PageView::setHangTimeout(int ms)
{
    hangTimeoutMs = ms;
}

void PageView::navigate(const QString &page)
{
    page_ = page;
    profile_->setPage(pageUrl_, PageHtml(page));
    watchdog_.pageGiven();
}

void PageView::setScrollPosition(const QPoint &at)
{
    pendingScroll_ = at;
    if (loaded_)
        applyScroll();
}

QPoint PageView::scrollPosition() const
{
    return itemPage_->scrollPosition().toPoint();
}

void PageView::applyScroll()
{
    if (!pendingScroll_)
        return;
    const QPoint at = *std::exchange(pendingScroll_, std::nullopt);
    if (at.isNull() && itemPage_->scrollPosition().isNull())
        return;
    // In the program's own world: the page's script cannot see or stop it.
    itemPage_->runJavaScript(
        QStringLiteral("window.scrollTo(%1, %2)").arg(at.x()).arg(at.y()), QWebEngineScript::ApplicationWorld);
}

void PageView::load(int serial, bool script)
{
    loaded_ = false;
    itemPage_->markPage(serial);
    itemPage_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, script);
    itemPage_->load(pageUrl_);
}

void PageView::askShownPage(std::function<void(int)> answer)
{
    itemPage_->runJavaScript(QStringLiteral("typeof pelkoraPage === 'number' ? pelkoraPage : 0"),
        QWebEngineScript::ApplicationWorld, [answer = std::move(answer)](const QVariant &shown) { answer(shown.toInt()); });
}

bool PageView::endRenderer()
{
    return KillProcess(itemPage_->renderProcessPid());
}

bool PageView::personJustActed() const
{
    return input_.isValid() && input_.elapsed() <= ClickMs;
}

void PageView::fromClick(const QUrl &requested)
{
    // The engine's own word that a gesture made the request is not enough: a
    // script's timer after a click has one too. The address goes out only
    // when a person's click landed on what asks for it, by the page's
    // isolated world's account, and once per click.
    if (!personJustActed())
        return;
    QPointer<PageView> self(this);
    itemPage_->runJavaScript(QStringLiteral("typeof pelkoraClick === 'function' ? pelkoraClick() : null"),
        QWebEngineScript::ApplicationWorld, [self, g = watchdog_.generation(), requested](const QVariant &answer) {
            if (!self || g != self->watchdog_.generation())
                return;
            const QVariantMap click = answer.toMap();
            const QString id = click.value(QStringLiteral("id")).toString();
            if (id.isEmpty() || id == self->lastClick_ || click.value(QStringLiteral("age")).toDouble() > ClickMs)
                return;
            QUrl address;
            if (click.value(QStringLiteral("item")).toBool()) {
                // "Detay için tıklayınız.": only the item's own link.
                if (const auto link = PageLink(self->page_); link && SameAddress(QUrl(*link), requested))
                    address = QUrl(*link);
            } else if (SameAddress(QUrl(click.value(QStringLiteral("href")).toString()), requested)) {
                address = requested; // a link in the detail: its own href
            }
            if (!IsWebUrl(address))
                return;
            self->lastClick_ = id;
            emit self->openInBrowser(address);
        });
}

bool PageView::acceptFromPage(const QUrl &url, int type, bool isMainFrame)
{
    if (isMainFrame) {
        if (url == pageUrl_)
            return true; // the page this view was given
        if (type == QWebEnginePage::NavigationTypeLinkClicked)
            fromClick(url);
        return false;
    }
    // Frames inside the page load what its HTML asks for, but submit no form
    // that nobody submitted.
    if (type == QWebEnginePage::NavigationTypeFormSubmitted && !personJustActed())
        return false;
    return IsWebUrl(url) || url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data");
}

void PageView::newWindowFromPage(const QUrl &url)
{
    fromClick(addressToOpen(url, page_));
}

bool PageView::eventFilter(QObject *watched, QEvent *event)
{
    profile_->personInput(event, itemPage_);
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The engine draws into a child widget it makes per page: watch it too.
        if (auto *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A middle click pastes the desktop's selection (whatever another
        // program has selected, a password perhaps) into the page: never.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton)
            return true;
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton)
            return true;
        // A person's click or Enter: what the page then asks for is checked
        // against what the click landed on (fromClick).
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            input_.start();
        break;
    case QEvent::FocusIn:
        // The person tabbed into the page: the browser moves the focus to
        // its first (or last) stop, and the page's world counts that move
        // as the person's.
        if (const auto reason = static_cast<QFocusEvent *>(event)->reason();
            watched == focusProxy() && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            itemPage_->runJavaScript(QStringLiteral("typeof pelkoraTabbedIn === 'function' && pelkoraTabbedIn(%1)")
                                         .arg(reason == Qt::BacktabFocusReason ? "true" : "false"),
                QWebEngineScript::ApplicationWorld);
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            input_.start();
        break;
    }
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

} // namespace pelkora
