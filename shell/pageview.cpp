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

class ItemWebPage : public QWebEnginePage {
public:
    explicit ItemWebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
    {
        // A page's open(...) never makes a window of ours; the address goes out.
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [](QWebEngineNewWindowRequest &request) { OpenInBrowser(request.requestedUrl()); });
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
