#include "windows/placement.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <dwmapi.h>
#include <windows.h>
#endif

#ifdef PELKORA_X11
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace pelkora {

#ifdef PELKORA_X11
namespace {

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_ATOM_NONE;
}

xcb_window_t rootOf(xcb_connection_t *c, xcb_window_t window)
{
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return g ? g->root : XCB_WINDOW_NONE;
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 64), nullptr));
}

void sendToRoot(
    xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t ev {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    int i = 0;
    for (uint32_t d : data)
        ev.data.data32[i++] = d;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char *>(&ev));
    xcb_flush(c);
}

// The running manager's check window, or none without a manager.
xcb_window_t managerWindow(xcb_connection_t *c, xcb_window_t root)
{
    auto check = property(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (!check || xcb_get_property_value_length(check.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(check.get()));
}

// Whether the running manager supports a hint (the caller knows one runs).
bool managerSupports(xcb_connection_t *c, xcb_window_t root, xcb_atom_t what)
{
    auto supported = property(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (!supported)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(supported.get()));
    const int n = xcb_get_property_value_length(supported.get()) / 4;
    return std::find(atoms, atoms + n, what) != atoms + n;
}

// The running manager's name, as it gives it on its check window.
QString managerName(xcb_connection_t *c, xcb_window_t root)
{
    const xcb_window_t window = managerWindow(c, root);
    if (window == XCB_WINDOW_NONE)
        return {};
    auto name = property(c, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"));
    if (!name)
        return {};
    return QString::fromUtf8(
        static_cast<const char *>(xcb_get_property_value(name.get())), xcb_get_property_value_length(name.get()));
}

} // namespace
#endif

namespace {
// The frame a manager that tells it only around a mapped window (KWin) gave
// the last titled window of this process: the next is placed by it at once.
std::optional<QMargins> learnedFrame;
}

QMargins ExpectedFrameMargins(QWidget *window, bool *known)
{
    if (known)
        *known = true;
    const WId id = window->winId(); // creates the native window with its hints
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
#ifdef PELKORA_X11
    if (xcb_connection_t *c = x11Connection()) {
        const auto w = static_cast<xcb_window_t>(id);
        const xcb_window_t root = rootOf(c, w);
        const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
        const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
        if (managerWindow(c, root) == XCB_WINDOW_NONE)
            return {}; // no manager, no frame
        if (!managerSupports(c, root, request)) {
            if (known)
                *known = false;
            return learnedFrame.value_or(QMargins());
        }
        sendToRoot(c, root, w, request, {});
        // The manager answers by setting the property, within a round trip or two.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000) {
            auto r = property(c, w, extents, XCB_ATOM_CARDINAL);
            if (r && xcb_get_property_value_length(r.get()) == 16) {
                const auto *e = static_cast<const uint32_t *>(xcb_get_property_value(r.get()));
                // The manager speaks device pixels; the window is placed in logical ones.
                const qreal dpr = window->devicePixelRatioF();
                auto logical = [dpr](uint32_t v) { return qRound(v / dpr); };
                return QMargins(logical(e[0]), logical(e[2]), logical(e[1]), logical(e[3]));
            }
            QThread::msleep(2);
        }
        return {};
    }
#endif
    Q_UNUSED(id);
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

namespace {

void markNativeWindow(QWidget *window, WindowKind kind)
{
#ifdef PELKORA_X11
    if (xcb_connection_t *c = x11Connection()) {
        const auto w = static_cast<xcb_window_t>(window->internalWinId());
        if (!w)
            return;
        if (kind == WindowKind::FixedTool) {
            // Utility: KWin offers no close for a toolbar and mutter draws
            // it no frame at all, so a toolbar type would make the popup a
            // window nobody can close. Only openbox, which offers minimising
            // to utility windows and closes toolbars as any other, gets the
            // toolbar type first.
            const xcb_atom_t types[]
                = { atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"), atom(c, "_NET_WM_WINDOW_TYPE_UTILITY") };
            const bool openbox = managerName(c, rootOf(c, w)).compare("Openbox", Qt::CaseInsensitive) == 0;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                openbox ? 2 : 1, openbox ? types : types + 1);
            // What the manager may do with it, in the Motif hints that every
            // manager reads (openbox offers minimising to utility windows
            // otherwise): move and close; a border, a title and its menu.
            enum : uint32_t { Functions = 1, Decorations = 2 };
            enum : uint32_t { FuncMove = 4, FuncClose = 32 };
            enum : uint32_t { DecorBorder = 2, DecorTitle = 8, DecorMenu = 16 };
            const uint32_t hints[5] = { Functions | Decorations, FuncMove | FuncClose,
                DecorBorder | DecorTitle | DecorMenu, 0, 0 };
            const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, motif, motif, 32, 5, hints);
        }
        // The initial state of a window not mapped yet; Qt keeps states it does not manage.
        const xcb_atom_t states[] = { atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER") };
        xcb_change_property(c, XCB_PROP_MODE_APPEND, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
        xcb_flush(c);
    }
#else
    Q_UNUSED(window);
    Q_UNUSED(kind);
#endif
}

class NativeWindowMarker : public QObject {
public:
    NativeWindowMarker(QWidget *window, WindowKind kind) : QObject(window), kind_(kind)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WinIdChange)
            markNativeWindow(static_cast<QWidget *>(watched), kind_);
        return false;
    }

private:
    WindowKind kind_;
};

} // namespace

void MarkNativeWindows(QWidget *window, WindowKind kind)
{
    new NativeWindowMarker(window, kind);
}

void MoveFrameTo(QWidget *window, const QPoint &frameTopLeft, const QMargins &frame)
{
    // move() counts the frame the widget knows of: on X11 none until the
    // window is first mapped, and after that the last one it had, shown or not.
    const QRect client = window->geometry(), outer = window->frameGeometry();
    const QMargins known(client.left() - outer.left(), client.top() - outer.top(), 0, 0);
    window->move(frameTopLeft + QPoint(frame.left() - known.left(), frame.top() - known.top()));
}

namespace {

// Places a window once more when its manager has put its frame around it,
// for managers that do not tell the frame before.
class FramedPlacement : public QObject {
public:
    FramedPlacement(QWidget *window, QMargins used, std::function<QPoint(const QMargins &)> where)
        : QObject(window), widget_(window), used_(used), where_(std::move(where))
    {
        window->installEventFilter(this);
        if (QWindow *w = window->windowHandle())
            w->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Expose && event->type() != QEvent::Move)
            return false;
        QWindow *w = widget_->windowHandle();
        if (!w || !w->isExposed())
            return false;
        const QMargins frame = w->frameMargins();
        if (frame.isNull())
            return false; // not framed yet
        learnedFrame = frame;
        if (frame != used_)
            widget_->move(where_(frame)); // mapped: Qt counts the frame now
        deleteLater();
        widget_->removeEventFilter(this);
        w->removeEventFilter(this);
        return false;
    }

private:
    QWidget *widget_;
    QMargins used_;
    std::function<QPoint(const QMargins &)> where_;
};

} // namespace

void PlaceByFrame(QWidget *window, std::function<QPoint(const QMargins &)> where)
{
    bool known = true;
    const QMargins frame = ExpectedFrameMargins(window, &known);
    MoveFrameTo(window, where(frame), frame);
    if (!known)
        new FramedPlacement(window, frame, std::move(where));
}

#ifdef Q_OS_WIN
namespace {

// The frame as drawn, in the screen's device pixels: what the window
// manager of Windows says it draws, or the whole window where it says none.
QRect VisibleFrame(HWND hwnd)
{
    RECT r;
    if (FAILED(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) || r.right <= r.left)
        GetWindowRect(hwnd, &r);
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

class VisibleFramePlacement : public QObject {
public:
    VisibleFramePlacement(QWidget *window, std::function<QPoint(const QMargins &)> where)
        : QObject(window), widget_(window), where_(std::move(where))
    {
        window->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = static_cast<QWindow *>(watched);
        if (event->type() != QEvent::Expose || !w->isExposed())
            return false;
        w->removeEventFilter(this);
        deleteLater();
        const qreal dpr = w->devicePixelRatio();
        const QRect drawn = VisibleFrame(reinterpret_cast<HWND>(w->winId()));
        const QRect visible(QPoint(qRound(drawn.left() / dpr), qRound(drawn.top() / dpr)),
            QSize(qRound(drawn.width() / dpr), qRound(drawn.height() / dpr)));
        const QRect client = widget_->geometry();
        const QMargins frame(client.left() - visible.left(), client.top() - visible.top(),
            visible.right() - client.right(), visible.bottom() - client.bottom());
        const QPoint off = where_(frame) - visible.topLeft();
        if (!off.isNull())
            widget_->move(widget_->pos() + off);
        return false;
    }

private:
    QWidget *widget_;
    std::function<QPoint(const QMargins &)> where_;
};

} // namespace
#endif

void PlaceVisibleFrameOnceShown(QWidget *window, std::function<QPoint(const QMargins &)> where)
{
#ifdef Q_OS_WIN
    window->winId(); // the native window, for its events
    new VisibleFramePlacement(window, std::move(where));
#else
    Q_UNUSED(window);
    Q_UNUSED(where);
#endif
}

void MoveCentred(QWidget *window, QScreen *screen)
{
    QScreen *s = screen ? screen : window->screen();
    if (!s)
        return;
    PlaceByFrame(window, [window, s](const QMargins &frame) {
        // Half the room left on each side (QRect::center() would be a pixel
        // short on screens of even size).
        const QSize outer = window->size().grownBy(frame);
        const QRect screen = s->geometry();
        return screen.topLeft()
            + QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
    });
}

} // namespace pelkora
