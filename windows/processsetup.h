#pragma once

#include <QUrl>

namespace pelkora {

// What every process that shows the windows sets up before its application
// object exists: nothing written to disk by the HTML engine or the GL driver,
// no background connections of the engine, the program's page scheme, and
// the engine's sandbox off only where it cannot run (as root). The engine
// resolves no host name but the feed server's (and its proxy's): a page's
// load, at any redirect hop and in any frame, fails before any lookup or
// connection. An empty origin lets it resolve none.
void PrepareProcess(const QUrl &feedOrigin);

} // namespace pelkora
