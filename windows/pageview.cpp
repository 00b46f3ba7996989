#include "windows/pageview.h"

#include "feed/itempage.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/types.h>
#elif defined(Q_OS_WIN)
#define NOMINMAX
#include <windows.h>
#endif

namespace pelkora {
namespace {

const QByteArray PageScheme = QByteArrayLiteral("pelkora");
int hangTimeoutMs = 5000;
// How long after a person's click its address may still arrive: the page's
// own handler asks at once, so this only has to cover the trip.
constexpr int ClickMs = 1000;

// Runs in a world of its own beside every page, out of the page script's
// reach: it notes what a person's click landed on. A click counts when the
// press and the release were on the same link (the browser's click then lands
// on it too), or when Enter was pressed on a link that the person
// moved the focus to (Tab, or a press on it), not one a script focused;
// clicks a script makes are not trusted and count for nothing.
const char *ClickRecorder = R"JS((function () {
  'use strict';
  var down = null, click = null, serial = 0, personMoving = false, personFocused = null;
  var doc = String(Math.random()).slice(2);
  function anchorOf(n) {
    for (; n; n = n.parentNode) if (n.nodeType === 1 && n.localName === 'a') return n;
    return null;
  }
  // The focus moves as part of a trusted Tab or press, within the same task.
  function moving() {
    personMoving = true;
    setTimeout(function () { personMoving = false; }, 0);
  }
  addEventListener('keydown', function (e) {
    if (e.isTrusted && e.key === 'Tab') moving();
  }, true);
  addEventListener('focusin', function (e) {
    personFocused = personMoving ? e.target : null;
  }, true);
  addEventListener('mousedown', function (e) {
    if (e.isTrusted) moving();
    down = e.isTrusted && e.button === 0 ? anchorOf(e.target) : null;
    // The later presses of a double or triple click leave its first click's
    // record, which its address may still be on its way to ask for.
    if (!(e.isTrusted && e.detail > 1)) click = null;
  }, true);
  addEventListener('click', function (e) {
    var a = e.isTrusted && e.button === 0 ? anchorOf(e.target) : null;
    var ok = a && (e.detail === 0
      ? a === document.activeElement && a === personFocused && a.hasAttribute('href')
      : a === down);
    down = null;
    click = !ok ? null : {
      id: doc + '.' + (++serial), at: performance.now(),
      href: a.hasAttribute('href') ? a.href : '',
      item: !a.hasAttribute('href') && a.textContent.trim() === 'Detay için tıklayınız.'
    };
  }, true);
  // Copying and cutting only by the person's own keys, and then only what
  // the person selected: a copy or cut the page's script asks for
  // (execCommand) is cancelled, and no handler of the page's may put text of
  // its own on the clipboard.
  var copyKey = false;
  addEventListener('keydown', function (e) {
    var k = e.key && e.key.toLowerCase();
    if (e.isTrusted && (e.ctrlKey || e.metaKey) && (k === 'c' || k === 'x' || k === 'insert')) {
      copyKey = true;
      setTimeout(function () { copyKey = false; }, 0);
    }
  }, true);
  function guard(e) {
    e.stopImmediatePropagation();
    if (!copyKey) e.preventDefault();
  }
  addEventListener('copy', guard, true);
  addEventListener('cut', guard, true);
  addEventListener('paste', function (e) { e.stopImmediatePropagation(); e.preventDefault(); }, true);
  window.pelkoraClick = function () {
    return click && { id: click.id, age: performance.now() - click.at, href: click.href, item: click.item };
  };
})();)JS";

// Serves the pages the views were given, from memory: no size limit, and
// nothing but these pages under the scheme.
class PageStore : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QUrl add(const QString &html)
    {
        const QUrl url(QStringLiteral("%1:page/%2").arg(QLatin1String(PageScheme)).arg(++serial_));
        // The byte order mark makes the encoding certain without touching the page.
        pages_.insert(url.path(), QByteArrayLiteral("\xEF\xBB\xBF") + html.toUtf8());
        return url;
    }
    void remove(const QUrl &url) { pages_.remove(url.path()); }
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const auto it = pages_.constFind(job->requestUrl().path());
        if (it == pages_.constEnd() || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *body = new QBuffer(job);
        body->setData(*it);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), body);
    }

private:
    QHash<QString, QByteArray> pages_;
    quint64 serial_ = 0;
};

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

PageStore *storeOf(QWebEngineProfile *profile)
{
    return static_cast<PageStore *>(const_cast<QWebEngineUrlSchemeHandler *>(profile->urlSchemeHandler(PageScheme)));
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

// Every request of a page, a frame or a worker passes here before it leaves.
// What a page shows may come from the program's own pages and the feed
// server; nothing a script makes goes anywhere, frames load once and never
// navigate, and no other host, loopback and local networks included, is
// ever contacted.
class OriginGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void setOrigin(const QUrl &origin)
    {
        origin_ = origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!allowed(info))
            info.block(true);
    }

private:
    bool fromFeedServer(const QUrl &url) const
    {
        return origin_.isValid() && !origin_.host().isEmpty() && url.scheme() == origin_.scheme()
            && url.host().compare(origin_.host(), Qt::CaseInsensitive) == 0
            && url.port(url.scheme() == QLatin1String("https") ? 443 : 80)
            == origin_.port(origin_.scheme() == QLatin1String("https") ? 443 : 80);
    }
    bool allowed(const QWebEngineUrlRequestInfo &info) const
    {
        using I = QWebEngineUrlRequestInfo;
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1String(PageScheme))
            return info.resourceType() == I::ResourceTypeMainFrame;
        if (info.requestMethod() != "GET" || !fromFeedServer(url))
            return false;
        switch (info.resourceType()) {
        case I::ResourceTypeStylesheet:
        case I::ResourceTypeScript:
        case I::ResourceTypeImage:
        case I::ResourceTypeFontResource:
        case I::ResourceTypeMedia:
            return true;
        case I::ResourceTypeSubFrame:
            // A frame's own first load; a click, a form or a script in it moves it nowhere.
            return info.navigationType() == I::NavigationTypeOther || info.navigationType() == I::NavigationTypeTyped;
        default:
            return false; // XHR and fetch, beacons, WebSockets, workers, prefetches, objects, navigations
        }
    }
    QUrl origin_;
};

// On X11 the engine puts a page's selection on the desktop's selection
// (PRIMARY) as soon as it changes, also when the page's script made it while
// handling a person's click; a middle click elsewhere would then paste the
// page's text. Only a selection the person is making may stay there: a drag
// with the button held, a double or triple click, or the keys; any other the
// engine sets is taken back at once.
class SelectionGuard : public QObject {
public:
    explicit SelectionGuard(QObject *parent) : QObject(parent)
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection())
            return;
        connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
            if (mode == QClipboard::Selection && clipboard->ownsSelection() && !personSelecting())
                clipboard->clear(QClipboard::Selection);
        });
    }
    void input(QEvent *event)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            // The press after a release within the double-click time is a
            // double or triple click, which selects a word or a paragraph.
            const bool series = event->type() == QEvent::MouseButtonDblClick
                || (released_.isValid() && released_.elapsed() < DoubleClickMs()
                    && (mouse->globalPosition().toPoint() - pressedAt_).manhattanLength() < DragDistance());
            pressed_ = true;
            dragged_ = series;
            pressedAt_ = mouse->globalPosition().toPoint();
            if (series)
                selected_.start();
            break;
        }
        case QEvent::MouseMove:
            if (pressed_ && (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton)
                && (static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - pressedAt_).manhattanLength()
                    >= DragDistance()) {
                dragged_ = true;
                selected_.start();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                if (dragged_)
                    selected_.start();
                pressed_ = dragged_ = false;
                released_.start();
            }
            break;
        case QEvent::KeyPress: {
            // Shift with a movement key, or Ctrl+A.
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->modifiers() & Qt::ShiftModifier) || key->matches(QKeySequence::SelectAll))
                selected_.start();
            break;
        }
        default:
            break;
        }
    }

private:
    static int DoubleClickMs() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }
    static int DragDistance() { return QGuiApplication::styleHints()->startDragDistance(); }
    bool personSelecting() const
    {
        // The engine sets the selection a moment after the input that made it.
        return (pressed_ && dragged_) || (selected_.isValid() && selected_.elapsed() < SettleMs);
    }
    static constexpr int SettleMs = 1000;
    bool pressed_ = false;
    bool dragged_ = false;
    QPoint pressedAt_;
    QElapsedTimer released_;
    QElapsedTimer selected_; // since the person's last selecting input
};

void ViewProfile::personInput(QEvent *event)
{
    if (selection_)
        selection_->input(event);
}

void ViewProfile::setFeedOrigin(const QUrl &origin)
{
    if (guard_)
        guard_->setOrigin(origin);
}

QString NowherePath()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationFilePath() + QStringLiteral("/pelkora");
#else
    return QStringLiteral("/dev/null/pelkora");
#endif
}

void RegisterPageScheme()
{
    QWebEngineUrlScheme scheme(PageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

ViewProfile *CreateViewProfile(QObject *parent)
{
    auto *profile = new ViewProfile(parent); // no storage name: off the record
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentStoragePath(NowherePath());
    profile->setCachePath(NowherePath());
    profile->setDownloadPath(NowherePath());
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // The engine's own popup blocker: script opens a window only inside a gesture.
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    // No host looked up or connected to ahead of a request, and no script
    // reading or writing the clipboard.
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    profile->guard_ = new OriginGuard(profile);
    profile->selection_ = new SelectionGuard(profile);
    profile->setUrlRequestInterceptor(profile->guard_);
    profile->installUrlSchemeHandler(PageScheme, new PageStore(profile));
    // Downloads of every kind: refused when the engine asks.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
        [](QWebEngineDownloadRequest *download) { download->cancel(); });
    return profile;
}

class ItemWebPage : public QWebEnginePage {
public:
    ItemWebPage(QWebEngineProfile *profile, PageView *view) : QWebEnginePage(profile, view), view_(view)
    {
        connect(this, &QWebEnginePage::newWindowRequested, view,
            [view](QWebEngineNewWindowRequest &request) { view->newWindowFromPage(request.requestedUrl()); });
        QWebEngineScript recorder;
        recorder.setName(QStringLiteral("pelkora-clicks"));
        recorder.setSourceCode(QString::fromUtf8(ClickRecorder));
        recorder.setInjectionPoint(QWebEngineScript::DocumentCreation);
        recorder.setWorldId(QWebEngineScript::ApplicationWorld);
        recorder.setRunsOnSubFrames(false);
        scripts().insert(recorder);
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
    PageView *view_;
};

PageView::PageView(ViewProfile *profile, QWidget *parent) : QWebEngineView(parent), profile_(profile)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    installEventFilter(this);
    probeTimer_.setSingleShot(true);
    connect(&probeTimer_, &QTimer::timeout, this, &PageView::probe);
    itemPage_ = new ItemWebPage(profile_, this);
    setPage(itemPage_);
    connect(itemPage_, &QWebEnginePage::loadStarted, this, [this] { ++loadEvents_; });
    connect(itemPage_, &QWebEnginePage::loadFinished, this, [this] {
        ++loadEvents_;
        loaded_ = true;
        applyScroll();
    });
    connect(itemPage_, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF &at) {
        // Loading starts at the top: that is no place of the person's.
        if (loaded_ && !pendingScroll_)
            emit scrolled(at.toPoint());
    });
    connect(itemPage_, &QWebEnginePage::renderProcessTerminated, this,
        [this] { QMetaObject::invokeMethod(this, &PageView::rendererGone, Qt::QueuedConnection); });
}

PageView::~PageView()
{
    // The page goes first, while this is still a whole view: the engine
    // answers the probe still out as the page goes.
    ++generation_;
    delete itemPage_;
    itemPage_ = nullptr;
    if (PageStore *store = storeOf(profile_))
        store->remove(pageUrl_);
}

void PageView::setHangTimeout(int ms)
{
    hangTimeoutMs = ms;
}

void PageView::navigate(const QString &page)
{
    page_ = page;
    PageStore *store = storeOf(profile_);
    store->remove(pageUrl_);
    pageUrl_ = store->add(PageHtml(page));
    load(true);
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

void PageView::load(bool script)
{
    loaded_ = false;
    scriptRuns_ = script;
    itemPage_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, script);
    itemPage_->load(pageUrl_);
    // A probe already out decides at its own time whether the page still answers.
    if (!probing_) {
        if (script)
            probeTimer_.start(1000);
        else
            probeTimer_.stop();
    }
}

void PageView::probe()
{
    if (probing_) {
        // No answer for a whole period: the renderer is stuck in a script.
        // The page it last said it showed is the one stuck when that is the
        // page given last; otherwise the page given last may not have had its
        // chance yet, so it gets one fresh renderer with script before it
        // too comes back without.
        probing_ = false;
        if (loadEvents_ != probeLoadEvents_) {
            // A navigation meanwhile may have swallowed the answer: ask again.
            probe();
            return;
        }
        if (confirmedUrl_ == pageUrl_ || retriedUrl_ == pageUrl_) {
            hangRecovery_ = Recovery::WithoutScript;
        } else {
            hangRecovery_ = Recovery::WithScript;
            retriedUrl_ = pageUrl_;
        }
        if (!KillProcess(itemPage_->renderProcessPid()))
            rendererGone();
        return;
    }
    if (!scriptRuns_)
        return;
    probing_ = true;
    probeLoadEvents_ = loadEvents_;
    QPointer<PageView> self(this);
    itemPage_->runJavaScript(QStringLiteral("location.href"), QWebEngineScript::ApplicationWorld,
        [self, g = generation_](const QVariant &where) {
            if (self && g == self->generation_) {
                self->probing_ = false;
                self->confirmedUrl_ = QUrl(where.toString());
            }
        });
    probeTimer_.start(hangTimeoutMs);
}

void PageView::rendererGone()
{
    bool script = true;
    if (hangRecovery_ != Recovery::None) {
        script = hangRecovery_ == Recovery::WithScript;
    } else if (crashedUrl_ == pageUrl_) {
        script = false; // it crashed its renderer twice: once more without script
    } else {
        crashedUrl_ = pageUrl_;
    }
    hangRecovery_ = Recovery::None;
    ++generation_; // answers meant for the dead renderer count no more
    probing_ = false;
    confirmedUrl_.clear();
    load(script); // a fresh renderer takes the page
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
        QWebEngineScript::ApplicationWorld, [self, g = generation_, requested](const QVariant &answer) {
            if (!self || g != self->generation_)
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
    profile_->personInput(event);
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
