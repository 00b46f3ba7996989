#include "common/browser.h"

#include <QDesktopServices>

#include <utility>

namespace pelkora {

void OpenInBrowser(const QUrl &url)
{
    if (!IsWebUrl(url) || QDesktopServices::openUrl(url))
        return;
    // Said once: the next click fails the same way until the desktop has a browser.
    static bool told = false;
    if (!std::exchange(told, true))
        qWarning("pelkora: the desktop could not open a web address; is a web browser (and xdg-utils) installed?");
}

} // namespace pelkora
