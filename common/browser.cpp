#include "common/browser.h"

#include <QDesktopServices>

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

} // namespace pelkora
