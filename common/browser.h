#pragma once
#include <QUrl>

namespace pelkora {

// Only web addresses leave the program, and only to the desktop's browser.
bool IsWebUrl(const QUrl &url);
void OpenInBrowser(const QUrl &url);

} // namespace pelkora
