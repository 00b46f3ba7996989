#include "windows/viewprofile.h"

#include "feed/proxyroute.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QNetworkProxy>
#include <QPointer>
#include <QStyleHints>
#include <QVariantMap>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace pelkora {
namespace {

const QByteArray PageScheme = QByteArrayLiteral("pelkora");

} // namespace

// Serves the pages the views were given, from memory: no size limit, and
// nothing but these pages under the scheme.
class PageStore : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QUrl add() { return QUrl(QStringLiteral("%1:page/%2").arg(QLatin1String(PageScheme)).arg(++serial_)); }
    void setOrigin(const QUrl &origin) { policy_ = PolicyFor(origin); }
    void set(const QUrl &url, const QString &html)
    {
        // The byte order mark makes the encoding certain without touching the
        // page; the policy comes first, so the parser puts it in the head
        // before anything of the page is read.
        pages_.insert(url.path(), QByteArrayLiteral("\xEF\xBB\xBF") + policy_ + html.toUtf8());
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
    // What a page may load, checked by the engine at every redirect hop and
    // in the frames that inherit it (srcdoc and script-made ones), where the
    // interceptor sees only a load's first address: the feed server's origin
    // and inline data, no connection a script opens, nothing else. Until the
    // origin is known, nothing at all.
    static QByteArray PolicyFor(const QUrl &origin)
    {
        QByteArray from = "'none'";
        if (origin.isValid() && !origin.host().isEmpty() && !origin.host().contains(u':'))
            from = origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                       .toString(QUrl::FullyEncoded)
                       .toLatin1();
        const QByteArray policy = "default-src 'none'; script-src " + from + " 'unsafe-inline' 'unsafe-eval'; style-src "
            + from + " 'unsafe-inline'; img-src " + from + " data: blob:; font-src " + from + " data:; media-src " + from
            + " data: blob:; frame-src " + from + "; connect-src 'none'; worker-src 'none'; object-src 'none'; "
            + "form-action 'none'; manifest-src 'none'";
        return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">";
    }
    QHash<QString, QByteArray> pages_;
    QByteArray policy_ = PolicyFor({});
    quint64 serial_ = 0;
};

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
// page's text. Only a selection the person made may stay there: a double or
// triple click, or the keys, as the engine sets it; a drag's as this guard
// sets it at the release, once the page's own world has found the selection
// running from where the press fell to where the release did (a script
// that changed it meanwhile leaves nothing). Any other the engine sets is
// taken back at once, or replaced by the person's drag.
class SelectionGuard : public QObject {
public:
    explicit SelectionGuard(QObject *parent) : QObject(parent)
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection())
            return;
        connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
            if (mode != QClipboard::Selection || !clipboard->ownsSelection() || personSelecting())
                return;
            if (dragged_.isEmpty())
                clipboard->clear(QClipboard::Selection);
            else if (clipboard->text(QClipboard::Selection) != dragged_)
                clipboard->setText(dragged_, QClipboard::Selection);
        });
    }
    void input(QEvent *event, QWebEnginePage *page)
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
            series_ = series;
            dragging_ = false;
            dragged_.clear();
            ++gesture_;
            pressedAt_ = mouse->globalPosition().toPoint();
            pressedOnPage_ = mouse->position();
            if (series)
                selected_.start();
            break;
        }
        case QEvent::MouseMove:
            if (pressed_ && !series_ && (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton)
                && (static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - pressedAt_).manhattanLength()
                    >= DragDistance())
                dragging_ = true;
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                if (series_)
                    selected_.start();
                if (dragging_ && page)
                    takeDragSelection(page, static_cast<QMouseEvent *>(event)->position(), 0);
                pressed_ = series_ = dragging_ = false;
                released_.start();
            }
            break;
        case QEvent::KeyPress: {
            // Shift with a movement key, or Ctrl+A. Any other key ends the
            // person's selecting: a change the page makes in its handler
            // (Ctrl+C's, swapping the selection) is not theirs.
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->modifiers() & Qt::ShiftModifier) || key->matches(QKeySequence::SelectAll))
                selected_.start();
            else
                selected_.invalidate();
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
        return selected_.isValid() && selected_.elapsed() < SettleMs;
    }
    // Asks the page's own world what the drag released at `released` had
    // selected, again while that release is still on its way to the page.
    void takeDragSelection(QWebEnginePage *page, QPointF released, int attempt)
    {
        QPointer<SelectionGuard> self(this);
        QPointer<QWebEnginePage> on(page);
        const QString ask = QStringLiteral("typeof pelkoraDragSelection === 'function' ? "
                                           "pelkoraDragSelection(%1, %2, %3, %4) : null")
                                .arg(pressedOnPage_.x())
                                .arg(pressedOnPage_.y())
                                .arg(released.x())
                                .arg(released.y());
        page->runJavaScript(ask, QWebEngineScript::ApplicationWorld,
            [self, on, released, attempt, gesture = gesture_](const QVariant &answer) {
                if (!self || !on || gesture != self->gesture_)
                    return;
                const QVariantMap drag = answer.toMap();
                if (drag.value(QStringLiteral("pending")).toBool()) {
                    if (attempt < PendingTries)
                        QTimer::singleShot(PendingMs, self, [self, on, released, attempt] {
                            if (self && on)
                                self->takeDragSelection(on, released, attempt + 1);
                        });
                    return;
                }
                const QVariant text = drag.value(QStringLiteral("text"));
                if (text.typeId() != QMetaType::QString)
                    return;
                self->dragged_ = text.toString();
                if (!self->dragged_.isEmpty())
                    QGuiApplication::clipboard()->setText(self->dragged_, QClipboard::Selection);
            });
    }
    // A release on its way to a busy renderer: asked for up to two seconds.
    static constexpr int PendingMs = 20;
    static constexpr int PendingTries = 100;
    static constexpr int SettleMs = 1000;
    bool pressed_ = false;
    bool series_ = false; // the press is a double or triple click's
    bool dragging_ = false; // moved past the drag distance with the button held
    QString dragged_; // the person's last drag's text, as this guard put it there
    quint64 gesture_ = 0; // presses so far, so that a late answer for an earlier drag counts for nothing
    QPoint pressedAt_;
    QPointF pressedOnPage_; // in the page's own coordinates
    QElapsedTimer released_;
    QElapsedTimer selected_; // since the person's last selecting input
};

void ViewProfile::personInput(QEvent *event, QWebEnginePage *page)
{
    if (selection_)
        selection_->input(event, page);
}

const ProxyRoute &PagesProxyFor(const QUrl &feedOrigin)
{
    static QUrl asked;
    static ProxyRoute route;
    static bool known = false;
    if (!known || asked != feedOrigin) {
        asked = feedOrigin;
        route = ProxyFor(feedOrigin);
        known = true;
    }
    return route;
}

void ViewProfile::setFeedOrigin(const QUrl &origin)
{
    if (guard_)
        guard_->setOrigin(origin);
    if (store_)
        store_->setOrigin(origin);
    // The engine takes the application's proxy for every load; the pages
    // load from the feed server only, so its proxy is the one.
    const ProxyRoute &route = PagesProxyFor(origin);
    proxy_ = route.proxy;
    proxyCredentialsGiven_ = false;
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (!route.direct()) {
        const bool socks = route.proxy.scheme().startsWith(QLatin1String("socks"));
        proxy = QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, route.proxy.host(),
            static_cast<quint16>(route.proxy.port()));
    }
    QNetworkProxy::setApplicationProxy(proxy);
}

bool ViewProfile::takeProxyCredentials(const QString &proxyHost, QString *user, QString *password)
{
    if (proxyCredentialsGiven_ || proxy_.userName().isEmpty()
        || proxyHost.compare(proxy_.host(), Qt::CaseInsensitive) != 0)
        return false;
    proxyCredentialsGiven_ = true;
    *user = proxy_.userName(QUrl::FullyDecoded);
    *password = proxy_.password(QUrl::FullyDecoded);
    return true;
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
    profile->store_ = new PageStore(profile);
    profile->installUrlSchemeHandler(PageScheme, profile->store_);
    // Downloads of every kind: refused when the engine asks.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
        [](QWebEngineDownloadRequest *download) { download->cancel(); });
    return profile;
}

QUrl ViewProfile::addPageAddress()
{
    return store_->add();
}

void ViewProfile::setPage(const QUrl &url, const QString &html)
{
    store_->set(url, html);
}

void ViewProfile::removePage(const QUrl &url)
{
    store_->remove(url);
}

} // namespace pelkora
