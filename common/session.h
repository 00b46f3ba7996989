#pragma once

namespace pelkora {

// Before the application object, in both programs: the desktop session as
// the windows need it.
// - On a Wayland session with an X server beside it (XWayland) and no
//   platform of the user's, the X11 platform: a Wayland client cannot place
//   its windows, so the popup would not be in its corner. Without an X
//   server it runs on Wayland; `announce` says once what that costs.
// - No session manager: it would restore both programs at the next login
//   with arguments of its own, and keep trying once the program is removed.
//   The login entry starts the program.
void PrepareSession(bool announce);

// The desktop entry's id, for docks, overviews and window lists.
inline constexpr char DesktopFileName[] = "org.tamrik.Pelkora";

} // namespace pelkora
