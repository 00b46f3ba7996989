// The desktop's proxy settings through libproxy: GNOME's and KDE's settings,
// NetworkManager's, a PAC file or WPAD, by the plugins the system has.
#include "feed/proxyroute.h"

#include <proxy.h>


namespace pelkora {

ProxyRoute SystemProxyFor(const QUrl &url)
{
    // Made once: it loads the plugins and may start the settings helper. Kept
    // to the process's end: freeing it unloads the plugins, whose memory the
    // sanitizers' leak check then finds without a name.
    static pxProxyFactory *const factory = px_proxy_factory_new();
    const QString source = QStringLiteral("the desktop's settings");
    if (!factory)
        return { {}, source };
    const QByteArray address = url.toEncoded();
    char **proxies = px_proxy_factory_get_proxies(factory, address.constData());
    if (!proxies)
        return { {}, source };
    // In the order to try them; the first that curl can use is taken, and a
    // "direct://" before any of them means none.
    ProxyRoute route { {}, source };
    for (char **p = proxies; *p; ++p) {
        const QString written = QString::fromUtf8(*p);
        if (written.startsWith(QLatin1String("direct://")))
            break;
        if (const QUrl proxy = ProxyAddress(written); proxy.isValid()) {
            route.proxy = proxy;
            break;
        }
    }
    px_proxy_factory_free_proxies(proxies);
    return route;
}

} // namespace pelkora
