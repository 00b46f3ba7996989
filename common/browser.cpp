#include "common/browser.h"

#include <QDesktopServices>

#include <utility>

namespace pelkora {
namespace {

QtMessageHandler outerHandler = nullptr;

// Qt's own line when no browser is found comes on every click, with the
// address in it; the failure is said once below, in this program's words.
void WithoutQtsBrowserLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Unable to detect a web browser to launch")))
        return;
    outerHandler(type, context, message);
}

} // namespace

void OpenInBrowser(const QUrl &url)
{
    if (!IsWebUrl(url))
        return;
    outerHandler = qInstallMessageHandler(WithoutQtsBrowserLine);
    const bool opened = QDesktopServices::openUrl(url);
    qInstallMessageHandler(std::exchange(outerHandler, nullptr));
    if (opened)
        return;
    // Said once: the next click fails the same way until the desktop has a browser.
    static bool told = false;
    if (!std::exchange(told, true))
        qWarning("pelkora: the desktop could not open a web address; is a web browser (and xdg-utils) installed?");
}

} // namespace pelkora
