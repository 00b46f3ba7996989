#include "pageview.h"

#include "itempage.h"

#include <QDesktopServices>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace pelkora {

bool IsWebUrl(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

void OpenInBrowser(const QUrl &url)
{
    if (IsWebUrl(url))
        QDesktopServices::openUrl(url);
}

QWebEngineProfile *CreateViewProfile(QObject *parent)
{
    auto *profile = new QWebEngineProfile(parent); // no storage name: off the record
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    return profile;
}

namespace {

// The engine hands over addresses in its own canonical form (an apostrophe
// becomes %27); when that is the item's link, the link goes out as written.
QUrl addressToOpen(const QUrl &requested, const QString &page)
{
    const auto link = PageLink(page);
    if (!link)
        return requested;
    const QUrl exact(*link);
    auto decoded
        = [](const QUrl &u) { return QUrl::fromPercentEncoding(u.adjusted(QUrl::StripTrailingSlash).toEncoded()); };
    return decoded(exact) == decoded(requested) ? exact : requested;
}

class ItemWebPage : public QWebEnginePage {
public:
    ItemWebPage(QWebEngineProfile *profile, PageView *view) : QWebEnginePage(profile, view)
    {
        // A page's open(...) never makes a window of ours; the address goes out.
        connect(this, &QWebEnginePage::newWindowRequested, this, [view](QWebEngineNewWindowRequest &request) {
            OpenInBrowser(addressToOpen(request.requestedUrl(), view->currentPage()));
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // The page itself arrives as data:; links inside it may lead to the web.
        return url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about") || IsWebUrl(url);
    }
};

} // namespace

PageView::PageView(QWebEngineProfile *profile, QWidget *parent) : QWebEngineView(parent)
{
    setPage(new ItemWebPage(profile, this));
    setContextMenuPolicy(Qt::NoContextMenu);
}

void PageView::navigate(const QString &page)
{
    page_ = page;
    setHtml(PageHtml(page), QUrl(QStringLiteral("about:blank")));
}

} // namespace pelkora
