#pragma once
#include <QMargins>
#include <QPoint>

#include <functional>

class QScreen;
class QWidget;

namespace pelkora {

// The frame the window manager will put around a top-level window that is
// not shown yet, so it can be placed by its outer edges before its first
// frame. On X11 the manager is asked (_NET_REQUEST_FRAME_EXTENTS); without a
// manager there is no frame. Elsewhere the platform knows it once the window
// exists.
// Where a manager tells the frame only once the window is mapped (KWin),
// known is set false and the frame of an earlier titled window is given.
QMargins ExpectedFrameMargins(QWidget *window, bool *known = nullptr);

// Places a window that is not shown yet by its frame: where(frame) gives the
// frame's top left corner. Where the frame is not known in advance, the
// window is placed again as soon as its manager has framed it.
void PlaceByFrame(QWidget *window, std::function<QPoint(const QMargins &)> where);

// Where the frame as drawn is told only once a window shows (Windows: Qt
// reckons with the invisible borders of Windows 10, which other versions
// and Wine do not have), the window is moved once it shows, so that the
// frame one sees lands where where(frame) says. Elsewhere nothing happens.
void PlaceVisibleFrameOnceShown(QWidget *window, std::function<QPoint(const QMargins &)> where);

enum class WindowKind {
    Main, // the news window: frameless, its type from Qt
    FixedTool, // the about box: a title bar and a close box only
    Alert, // the popup: the same, and reachable by the keyboard
};

// Marks each native window of a top-level window before it is mapped: out of
// taskbars and pagers (but for the popup: openbox, xfwm4 and mutter leave a
// window out of Alt+Tab that is out of them, and a keyboard-only person has
// no other way to the popup, whose close the checks wait for), and for a
// fixed tool window the utility type, which every manager gives a close box
// (KWin and mutter give a toolbar none), with the toolbar type ahead of it
// under openbox only, which offers minimising to utility windows but not to
// toolbars. The popup is the same, but a dialog where the window switcher
// leaves utility windows out (xfwm4, KWin, mutter). Watches for
// QEvent::WinIdChange: Qt can make a window's native window anew when an
// HTML view inside it needs another kind of surface. Call from the constructor.
void MarkNativeWindows(QWidget *window, WindowKind kind);

// Moves a window that is not shown yet so that its frame's top left corner
// lands on the given point, given the frame it will get.
void MoveFrameTo(QWidget *window, const QPoint &frameTopLeft, const QMargins &frame);

// Moves a window that is not shown yet so that its frame is centred on the
// screen (its own when none is given).
void MoveCentred(QWidget *window, QScreen *screen = nullptr);

} // namespace pelkora
