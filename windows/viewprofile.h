#pragma once
#include "feed/proxyroute.h"

#include <QString>
#include <QUrl>
#include <QWebEngineProfile>

class QEvent;
class QWebEnginePage;

namespace pelkora {

// The scheme item pages are served under, from memory. Registered before the
// application object exists, in every process that shows pages.
void RegisterPageScheme();

// Where the engine is told to keep what pages store: below a file (a device
// node on Unix, the program itself on Windows), where no directory can be
// made, so every such store fails before anything exists.
QString NowherePath();

class OriginGuard;
class PageStore;
class SelectionGuard;

// What the views of one process share: the engine's profile.
class ViewProfile : public QWebEngineProfile {
public:
    using QWebEngineProfile::QWebEngineProfile;
    // The feed server's origin (scheme, host, port): pictures, style sheets,
    // fonts, scripts and media of the pages may come from there, and from
    // nowhere else; until it is set, from nowhere. They go through the proxy
    // the fetch program takes for that server.
    void setFeedOrigin(const QUrl &origin);
    // The user name and password for the pages' proxy, once: a proxy that
    // asks again refused them, and asking again would never end.
    bool takeProxyCredentials(const QString &proxyHost, QString *user, QString *password);

    // What a person's mouse and keys do in a view, for the selection guard.
    // page: the view's page, which the guard may ask what a drag selected.
    void personInput(QEvent *event, QWebEnginePage *page);
    // An address of the program's own, served from memory until removed;
    // what it serves is the page last set for it.
    QUrl addPageAddress();
    void setPage(const QUrl &url, const QString &html);
    void removePage(const QUrl &url);

private:
    friend ViewProfile *CreateViewProfile(QObject *parent);
    OriginGuard *guard_ = nullptr;
    SelectionGuard *selection_ = nullptr;
    PageStore *store_ = nullptr;
    QUrl proxy_;
    bool proxyCredentialsGiven_ = false;
};

// The proxy the pages go through to the feed server, asked of the user's
// settings once per process (a PAC file or WPAD can take a while): the
// engine's rules and its application proxy both take it from here.
const ProxyRoute &PagesProxyFor(const QUrl &feedOrigin);

// A profile that keeps everything in memory, lets pages read no local file
// and serves the program's own pages.
ViewProfile *CreateViewProfile(QObject *parent);

} // namespace pelkora
