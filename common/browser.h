#pragma once
#include "common/weburl.h"

#include <QUrl>

namespace pelkora {

// Only web addresses leave the program, and only to the desktop's browser.
void OpenInBrowser(const QUrl &url);

} // namespace pelkora
