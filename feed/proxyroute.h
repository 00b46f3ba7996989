#pragma once
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pelkora {

// The way one request goes: through the proxy the user has set for its
// address, or straight to the server.
struct ProxyRoute {
    QUrl proxy; // scheme://[user:password@]host:port; empty: straight to the server
    QString source; // where the user set it, for messages: "http_proxy", "the desktop's settings", ...
    bool direct() const { return proxy.isEmpty(); }
    // The proxy as it may be said anywhere: without its user name and password.
    QString shown() const;
    // The same with where it was set: "http://proxy:3128 (from https_proxy)".
    QString described() const;
};

using EnvironmentReader = std::function<QString(const char *name)>;

// The process environment, as EnvironmentReader.
QString ProcessEnvironment(const char *name);

// The proxy the user has set for this address: the environment first
// (https_proxy, http_proxy, all_proxy, no_proxy), then the desktop's or the
// system's own settings. Loopback addresses are always reached directly.
ProxyRoute ProxyFor(const QUrl &url);

// The environment's choice, as curl and most programs read it; nullopt where
// the environment names no proxy for this address's scheme. An address that
// no_proxy excludes is a choice: direct.
std::optional<ProxyRoute> ProxyFromEnvironment(const QUrl &url, const EnvironmentReader &env);

// The desktop's settings through libproxy, or Windows' Internet Options
// through WinHTTP; direct where none is set. One file per platform.
ProxyRoute SystemProxyFor(const QUrl &url);

// localhost (and its subdomains), 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104.
bool IsLoopbackHost(const QString &host);

// Whether a no_proxy list leaves this address out: "*", host names that match
// the host or a domain of it ("example.org", ".example.org", "*.example.org"),
// address literals and CIDR blocks ("10.0.0.0/8", "fd00::/8"), each with an
// optional ":port".
bool NoProxyExcludes(const QString &list, const QUrl &url);

// A proxy address as the settings write it ("host:3128", "http://host:3128",
// "socks5://host"), made whole; an invalid QUrl for what cannot be one.
QUrl ProxyAddress(const QString &written);

} // namespace pelkora
