#include "processsetup.h"

#include "pageview.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace pelkora {

void PrepareProcess()
{
    // Qt's and Mesa's shader caches; Mesa takes its directory from the passwd
    // entry, so only switching it off keeps it from writing.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    qputenv("MESA_GLSL_CACHE_DISABLE", "true");
#ifdef Q_OS_UNIX
    // The HTML engine will not start as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-background-networking --disable-component-update --disable-gpu-shader-disk-cache");
    RegisterPageScheme();
}

} // namespace pelkora
