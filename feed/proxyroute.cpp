/*
 * Decides whether a request goes through a proxy, and through which one. ProxyFor asks the
 * loopback rule, the environment and the system's settings in that order, and the first with an
 * answer wins. ProxyAddress makes whole URLs of what the settings hold, while the no_proxy
 * matching compares host names as text and address literals as 16 bytes. An empty proxy in a
 * ProxyRoute means direct, which is an answer; nullopt means that the next source is to be asked.
 */
#include "feed/proxyroute.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace pelkora {

QString ProxyRoute::shown() const
{
    if (direct())
        return QStringLiteral("direct");
    return proxy.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString();
}

QString ProxyRoute::described() const
{
    return source.isEmpty() ? shown() : QStringLiteral("%1 (from %2)").arg(shown(), source);
}

QString ProcessEnvironment(const char *name)
{
    return qEnvironmentVariable(name);
}

namespace {

// An address literal as 16 bytes, IPv4 as its IPv4-mapped IPv6 form, so that
// one comparison of leading bits serves both. (The system's own parser: Qt's
// is in Qt Network, which the fetch program does not load.)
using Address = std::array<std::uint8_t, 16>;

std::optional<Address> parseAddress(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    Address a {};
    std::array<std::uint8_t, 4> v4 {};
    if (inet_pton(AF_INET, ascii.constData(), v4.data()) == 1) {
        a[10] = a[11] = 0xff;
        std::copy(v4.begin(), v4.end(), a.begin() + 12);
        return a;
    }
    if (inet_pton(AF_INET6, ascii.constData(), a.data()) == 1)
        return a;
    return std::nullopt;
}

bool isMappedV4(const Address &a)
{
    return std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) && a[10] == 0xff
        && a[11] == 0xff;
}

// Compares the leading bits byte by byte, the last one under a mask: with 12 bits the first byte
// counts whole and the second under 0xf0. Zero bits match any pair.
bool samePrefix(const Address &a, const Address &b, int bits)
{
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
        if ((a[static_cast<std::size_t>(i)] & mask) != (b[static_cast<std::size_t>(i)] & mask))
            return false;
    }
    return true;
}

} // namespace

bool IsLoopbackHost(const QString &host)
{
    const QString h = host.toLower();
    // The dot keeps a name such as "notlocalhost" from matching.
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")))
        return true;
    const auto a = parseAddress(h);
    if (!a)
        return false;
    static const Address v6Loopback { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    return *a == v6Loopback || (isMappedV4(*a) && (*a)[12] == 127);
}

QUrl ProxyAddress(const QString &written)
{
    const QString text = written.trimmed();
    if (text.isEmpty())
        return {};
    // Without a scheme in front, "host:3128" would be parsed with "host" as its scheme.
    QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text, QUrl::StrictMode);
    static const QStringList schemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("socks4"),
        QStringLiteral("socks4a"), QStringLiteral("socks5"), QStringLiteral("socks5h") };
    if (url.scheme() == QLatin1String("socks"))
        url.setScheme(QStringLiteral("socks5h")); // the desktops' "socks" host: names resolved by the proxy
    if (!url.isValid() || url.host().isEmpty() || !schemes.contains(url.scheme()))
        return {};
    // A proxy written without a port is at curl's default for it, named
    // here so that the pages' engine goes to the same one.
    if (url.port() < 0)
        url.setPort(url.scheme() == QLatin1String("https") ? 443 : 1080);
    // A user name and password stay in the result, for the proxy may ask for them; shown() leaves
    // them out.
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

namespace {

// Takes off the port first, then tries the rest as a CIDR block, an address and a name. Only the
// entry is lowered here: the host must come in lower case.
bool matchesEntry(QString entry, const QString &host, int port)
{
    entry = entry.trimmed().toLower();
    if (entry.isEmpty())
        return false;
    if (entry == QLatin1String("*"))
        return true;
    // An optional port: "host:80", "[::1]:80"; a bare IPv6 address has colons of its own.
    int entryPort = -1;
    if (entry.startsWith(u'[')) {
        const int close = entry.indexOf(u']');
        if (close < 0)
            return false;
        if (entry.mid(close + 1).startsWith(u':'))
            entryPort = entry.mid(close + 2).toInt();
        // For "[::1]:80" the bracket closes at 4, so three characters from 1 on are kept: "::1".
        entry = entry.mid(1, close - 1);
    } else if (entry.count(u':') == 1) {
        const int colon = entry.indexOf(u':');
        bool ok = false;
        entryPort = entry.mid(colon + 1).toInt(&ok);
        if (!ok)
            return false;
        entry.truncate(colon);
    }
    // An entry without a port leaves entryPort at -1 and holds for every port.
    if (entryPort >= 0 && entryPort != port)
        return false;

    const auto hostAddress = parseAddress(host);
    if (const int slash = entry.indexOf(u'/'); slash >= 0) { // a CIDR block applies to address literals only
        const auto block = parseAddress(entry.left(slash));
        bool ok = false;
        int bits = entry.mid(slash + 1).toInt(&ok);
        if (!hostAddress || !block || !ok)
            return false;
        const int most = isMappedV4(*block) ? 32 : 128;
        if (bits < 0 || bits > most)
            return false;
        return samePrefix(*hostAddress, *block, bits + (128 - most));
    }
    // Compared as bytes, so two spellings of one IPv6 address are equal.
    if (const auto entryAddress = parseAddress(entry))
        return hostAddress && *hostAddress == *entryAddress;
    // "*.example.org" loses its star here and its dot below, so the three ways to write a domain
    // end alike.
    if (entry.startsWith(QLatin1String("*.")))
        entry.remove(0, 1);
    if (entry.startsWith(u'.'))
        entry.remove(0, 1);
    return host == entry || host.endsWith(u'.' + entry);
}

} // namespace

bool NoProxyExcludes(const QString &list, const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded).toLower(); // IDN as ASCII, as written in the list
    // The scheme's default stands in for a port not written, so "example.org:443" matches an https
    // address without one.
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    const QStringList entries = list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries)
        if (matchesEntry(entry, host, port))
            return true;
    return false;
}

std::optional<ProxyRoute> ProxyFromEnvironment(const QUrl &url, const EnvironmentReader &env)
{
    // The lower-case name first, as curl and wget read them.
    auto either = [&](const char *lower, const char *upper) -> std::pair<QString, const char *> {
        // A variable holding only blanks counts as unset. The name goes along with the value to
        // become the route's source.
        const QString l = env(lower).trimmed();
        if (!l.isEmpty())
            return { l, lower };
        return { env(upper).trimmed(), upper };
    };
    const bool https = url.scheme() == QLatin1String("https");
    auto [written, name] = https ? either("https_proxy", "HTTPS_PROXY") : either("http_proxy", "HTTP_PROXY");
    if (written.isEmpty())
        std::tie(written, name) = either("all_proxy", "ALL_PROXY");
    if (written.isEmpty())
        return std::nullopt;
    // Read only once a proxy is named: no_proxy alone does not keep the desktop's proxy from being
    // used.
    const auto [exclusions, exclusionsName] = either("no_proxy", "NO_PROXY");
    if (NoProxyExcludes(exclusions, url))
        return ProxyRoute { {}, QString::fromLatin1(exclusionsName) };
    const QUrl proxy = ProxyAddress(written);
    if (!proxy.isValid())
        return std::nullopt; // not an address: as if unset, so the desktop's setting may still apply
    return ProxyRoute { proxy, QString::fromLatin1(name) };
}

ProxyRoute ProxyFor(const QUrl &url)
{
    // Asked first, so that no setting sends a request for this machine through a proxy.
    if (IsLoopbackHost(url.host()))
        return { {}, QStringLiteral("loopback") };
    if (auto fromEnvironment = ProxyFromEnvironment(url, ProcessEnvironment))
        return *fromEnvironment;
    return SystemProxyFor(url);
}

} // namespace pelkora
