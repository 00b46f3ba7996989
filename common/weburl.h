#pragma once
#include <QUrl>

namespace pelkora {

// The only addresses that go to a server or to the desktop's browser: http
// and https with a host. (Header only: the fetcher, which links no GUI, uses it too.)
inline bool IsWebUrl(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace pelkora
