/*
 * Changes environment variables that Qt reads while the application object is built, so it has to
 * run before that; on macOS and outside Unix it does nothing.
 */
#include "common/session.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

namespace pelkora {

void PrepareSession(bool announce)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform the user has set is kept, and then no notice is printed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && wayland) {
        if (x11)
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
        else if (announce)
            std::fputs("pelkora: a Wayland session without an X server: the compositor places the windows, so the "
                       "popup may not be in the bottom right corner\n",
                stderr);
    }
    qunsetenv("SESSION_MANAGER");
#else
    Q_UNUSED(announce);
#endif
}

} // namespace pelkora
