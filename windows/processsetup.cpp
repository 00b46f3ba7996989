#include "windows/processsetup.h"

#include "windows/pageview.h"


#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>
#ifndef PELKORA_TEXT_PAGES
#include <QQuickWindow>
#include <QSGRendererInterface>
#endif
#include <QtGlobal>

#include <algorithm>

#if defined(Q_OS_UNIX) && !defined(PELKORA_TEXT_PAGES)
#include <unistd.h>
#endif

namespace pelkora {
namespace {

QtMessageHandler nextHandler = nullptr;

// What the HTML engine and Qt say at every start of this process because the
// pages are drawn in software on purpose: not news for the user's log.
void QuietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QStringList expected {
        QStringLiteral("QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled"),
        QStringLiteral("No suitable graphics backend found"),
    };
    if (type != QtFatalMsg && expected.contains(message.trimmed()))
        return;
    nextHandler(type, context, message);
}

#ifndef PELKORA_TEXT_PAGES
// A host as the engine's rules may name it: letters, digits, dots, dashes
// (international names in their ASCII form). Anything else is left out.
bool PlainHost(const QString &host)
{
    return !host.isEmpty()
        && std::all_of(host.begin(), host.end(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
           });
}

// The engine's resolver rules: every host mapped to nothing but the feed
// server and the proxy its pages go through. They match the host as a page
// wrote it, address literals included, so a redirect to 127.0.0.2 fails as
// a name would.
QByteArray ResolverRules(const QUrl &feedOrigin)
{
    QByteArray rules = "MAP * ~NOTFOUND";
    QStringList hosts;
    if (feedOrigin.isValid()) {
        hosts << feedOrigin.host(QUrl::FullyEncoded).toLower();
        const ProxyRoute &route = PagesProxyFor(feedOrigin);
        if (!route.direct())
            hosts << route.proxy.host(QUrl::FullyEncoded).toLower();
    }
    for (const QString &host : std::as_const(hosts))
        if (PlainHost(host))
            rules += ", EXCLUDE " + host.toLatin1();
    return rules;
}
#endif

} // namespace

void PrepareProcess(const QUrl &feedOrigin)
{
    // Quiet by default: the engine's settings dump and the expected lines
    // about OpenGL go; every other warning still reaches the log.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    nextHandler = qInstallMessageHandler(QuietHandler);
#ifndef PELKORA_TEXT_PAGES
    // The pages are small and static: drawn in software, with no OpenGL and
    // no GPU process, which is most of the HTML engine's memory otherwise.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
    // Qt's and Mesa's shader caches, should anything still load a GL driver;
    // Mesa takes its directory from the passwd entry, so only switching it
    // off keeps it from writing.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    qputenv("MESA_GLSL_CACHE_DISABLE", "true");
#if defined(Q_OS_UNIX) && !defined(PELKORA_TEXT_PAGES)
    // Whatever a page gets the engine to keep (IndexedDB's directory, a
    // download's first bytes) the engine puts under these or under the
    // profile's paths: all point where nothing can be made, so such a store
    // fails before anything exists. (Fonts a user put in ~/.local/share/fonts
    // are not seen by the pages for it.)
    qputenv("TMPDIR", NowherePath().toLocal8Bit());
    qputenv("XDG_DATA_HOME", NowherePath().toLocal8Bit());
    // The pages' text and links for screen readers: the engine builds them
    // once an assistive technology is active (never before), and on Linux
    // only when allowed so.
    qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // The HTML engine will not start as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
#ifndef PELKORA_TEXT_PAGES
    // One renderer for both views; nothing fetched but what the pages load;
    // no datagram of a page's peer connection (WebRTC's own sockets pass
    // neither the interceptor nor the page's policy); no host resolved but
    // the feed server's, for what the interceptor and the policy do not see
    // (a redirect's hops in a frame of the feed server's, a peer connection
    // of a frame a script made). Flags the user set come first, so these
    // stand whatever they say.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--disable-gpu --renderer-process-limit=1 --disable-background-networking --disable-component-update "
             "--disable-gpu-shader-disk-cache --force-webrtc-ip-handling-policy=disable_non_proxied_udp "
             "--host-resolver-rules=\"" + ResolverRules(feedOrigin) + "\"";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
#else
    Q_UNUSED(feedOrigin);
#endif
#ifdef Q_OS_WIN
    // Qt's GDI font engine reads a font's outline metrics without checking
    // that there are any: a font of bitmaps only (Noto Color Emoji, which
    // Wine offers from the system's fonts and a user may install) crashed
    // this process as soon as the fallback for a feed's emoji, or for the
    // isolate marks around every cell, reached it. FreeType reads those.
    // Options given for the platform keep this one unless they name an engine.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
    else if (platform.startsWith("windows") && !platform.contains("fontengine="))
        qputenv("QT_QPA_PLATFORM", platform + ":fontengine=freetype");
#endif
    RegisterPageScheme();
}

} // namespace pelkora
