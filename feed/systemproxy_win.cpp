// Windows' own proxy settings: the user's Internet Options as WinHTTP reads
// them (a fixed proxy, an automatic-configuration script, WPAD), then the
// machine's WinHTTP proxy (netsh winhttp).
#include "feed/proxyroute.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>

namespace pelkora {
namespace {

// Copies a string that WinHTTP allocated for the caller and frees it, so a pointer may be passed
// here only once. Null, a setting that is not there, gives an empty string.
QString takeWide(LPWSTR text)
{
    if (!text)
        return {};
    QString s = QString::fromWCharArray(text);
    GlobalFree(text);
    return s;
}

// "host:port", or "http=host:port;https=host:port;socks=host:port": the entry
// for this address's scheme, or the one without a scheme.
QUrl pickFromList(const QString &list, const QUrl &url)
{
    // The first entry without a scheme and the first "socks=" one are only remembered: an entry
    // for the address's own scheme may still follow and goes before both.
    QString plain;
    QString socks;
    const QStringList entries = list.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const int eq = entry.indexOf(u'=');
        if (eq < 0) {
            if (plain.isEmpty())
                plain = entry;
            continue;
        }
        const QString scheme = entry.left(eq).trimmed().toLower();
        const QString where = entry.mid(eq + 1).trimmed();
        if (scheme == url.scheme())
            return ProxyAddress(where);
        if (scheme == QLatin1String("socks") && socks.isEmpty())
            socks = where;
    }
    if (!plain.isEmpty())
        return ProxyAddress(plain);
    // The entry itself does not say which SOCKS version; with socks4a the proxy resolves the host
    // names.
    if (!socks.isEmpty())
        return ProxyAddress(QStringLiteral("socks4a://") + socks);
    return {};
}

// Internet Options' exceptions: "<local>" for names without a dot, and
// patterns with "*".
bool bypassed(const QString &list, const QUrl &url)
{
    const QString host = url.host().toLower();
    const QStringList entries = list.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QString e = entry.trimmed().toLower();
        if (e == QLatin1String("<local>")) {
            if (!host.contains(u'.'))
                return true;
            continue;
        }
        const QRegularExpression pattern(
            QRegularExpression::wildcardToRegularExpression(e), QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(host).hasMatch())
            return true;
    }
    return false;
}

// The script's or WPAD's answer for this address; nullopt where there is none.
std::optional<ProxyRoute> automatic(const QUrl &url, const QString &scriptUrl, bool detect, const QString &source)
{
    // The session goes direct itself, since it is opened only to find out the proxy.
    HINTERNET session = WinHttpOpen(L"Pelkora", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
        WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options {};
    // Must live until WinHttpGetProxyForUrl returns: the options hold a pointer into it.
    std::wstring script = scriptUrl.toStdWString();
    // A script that is named goes before detection. The caller comes here only when at least one
    // of the two is set.
    if (!scriptUrl.isEmpty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    } else if (detect) {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    const std::wstring address = url.toString(QUrl::FullyEncoded).toStdWString();
    WINHTTP_PROXY_INFO info {};
    std::optional<ProxyRoute> route;
    // On failure the route stays nullopt, and SystemProxyFor goes on to the fixed proxy.
    if (WinHttpGetProxyForUrl(session, address.c_str(), &options, &info)) {
        const QString list = takeWide(info.lpszProxy);
        // The script has already decided for this address, so the exceptions are not used, but the
        // string still has to be freed.
        takeWide(info.lpszProxyBypass);
        // An access type other than a named proxy means direct. That is an answer too, and ends
        // the search.
        route = ProxyRoute { info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? pickFromList(list, url) : QUrl(),
            source };
    }
    WinHttpCloseHandle(session);
    return route;
}

} // namespace

ProxyRoute SystemProxyFor(const QUrl &url)
{
    const QString options = QStringLiteral("Internet Options");
    // Zeroed, so that a string not filled in is null, which takeWide accepts.
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user {};
    if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
        // All three strings are taken before the first return, so that each is freed whichever way
        // is left.
        const QString script = takeWide(user.lpszAutoConfigUrl);
        const QString list = takeWide(user.lpszProxy);
        const QString bypass = takeWide(user.lpszProxyBypass);
        if (user.fAutoDetect || !script.isEmpty())
            if (auto route = automatic(url, script, user.fAutoDetect, options))
                return *route;
        // A fixed proxy ends the search even when the address is an exception: the result is then
        // direct, and the machine's proxy is not asked.
        if (!list.isEmpty())
            return { bypassed(bypass, url) ? QUrl() : pickFromList(list, url), options };
    }
    // Where WinHTTP reads no per-user settings (Wine keeps only these values).
    QSettings registry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
        QSettings::NativeFormat);
    // ProxyServer can keep its address while the proxy is switched off, so the switch is read
    // first.
    if (registry.value(QStringLiteral("ProxyEnable")).toInt() == 1) {
        const QString list = registry.value(QStringLiteral("ProxyServer")).toString();
        const QString bypass = registry.value(QStringLiteral("ProxyOverride")).toString();
        if (!list.isEmpty())
            return { bypassed(bypass, url) ? QUrl() : pickFromList(list, url), options };
    }
    WINHTTP_PROXY_INFO machine {};
    if (WinHttpGetDefaultProxyConfiguration(&machine)) {
        const QString list = takeWide(machine.lpszProxy);
        const QString bypass = takeWide(machine.lpszProxyBypass);
        if (machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !list.isEmpty())
            return { bypassed(bypass, url) ? QUrl() : pickFromList(list, url), QStringLiteral("WinHTTP") };
    }
    // No source named a proxy: direct.
    return { {}, options };
}

} // namespace pelkora
