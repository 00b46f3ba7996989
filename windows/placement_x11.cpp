// Placement on X11: the window manager is asked for a window's frame before
// the window shows, and told the window's type and taskbar state.
#include "windows/placement_native.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelkora::native {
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

// Each atom asked of the server once (a round trip each), then remembered:
// atoms live as long as the server.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    static QHash<QByteArray, xcb_atom_t> known;
    const QByteArray key(name);
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    if (!r)
        return XCB_ATOM_NONE; // not remembered: asked again next time
    known.insert(key, r->atom);
    return r->atom;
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

// The frame extents the manager has set on a window, in the window's
// logical pixels (the manager speaks device pixels).
std::optional<QMargins> frameExtents(xcb_connection_t *c, QWidget *window, xcb_window_t w)
{
    auto r = property(c, w, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (!r || xcb_get_property_value_length(r.get()) != 16)
        return std::nullopt;
    const auto *e = static_cast<const uint32_t *>(xcb_get_property_value(r.get()));
    const qreal dpr = window->devicePixelRatioF();
    auto logical = [dpr](uint32_t v) { return qRound(v / dpr); };
    return QMargins(logical(e[0]), logical(e[2]), logical(e[1]), logical(e[3]));
}

// Waits for a property of a window to change, on an X connection of its
// own: the events of Qt's connection go to Qt's event queue, where they are
// read only once the GUI thread is back in its event loop.
class PropertyWait {
public:
    explicit PropertyWait(xcb_window_t window) : window_(window)
    {
        static xcb_connection_t *own = nullptr;
        if (own && xcb_connection_has_error(own)) {
            xcb_disconnect(own); // the server went away meanwhile: anew
            own = nullptr;
        }
        if (!own) {
            own = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
            if (xcb_connection_has_error(own)) {
                xcb_disconnect(own);
                own = nullptr;
                return;
            }
        }
        c_ = own;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Checked, so that the mask is in place before the question goes out.
        if (xcb_generic_error_t *e = xcb_request_check(c_, xcb_change_window_attributes_checked(
                                                               c_, window_, XCB_CW_EVENT_MASK, &mask))) {
            std::free(e);
            c_ = nullptr;
        }
    }
    ~PropertyWait()
    {
        if (!c_)
            return;
        const uint32_t none = 0;
        xcb_change_window_attributes(c_, window_, XCB_CW_EVENT_MASK, &none);
        xcb_flush(c_);
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_))
            std::free(e); // whatever else came meanwhile
    }
    // Whether the property changed within the bound; without a connection
    // of its own, false at once.
    bool changed(xcb_atom_t property, int boundMs)
    {
        if (!c_)
            return false;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
                const bool ours = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                    && reinterpret_cast<xcb_property_notify_event_t *>(e)->window == window_
                    && reinterpret_cast<xcb_property_notify_event_t *>(e)->atom == property;
                std::free(e);
                if (ours)
                    return true;
            }
            const qint64 left = boundMs - clock.elapsed();
            if (left <= 0 || xcb_connection_has_error(c_))
                return false;
            pollfd fd { xcb_get_file_descriptor(c_), POLLIN, 0 };
            ::poll(&fd, 1, static_cast<int>(left));
        }
    }

private:
    xcb_window_t window_;
    xcb_connection_t *c_ = nullptr;
};

} // namespace

std::optional<QMargins> AskFrame(QWidget *window, WId id, bool *known, const std::optional<QMargins> &learned)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return std::nullopt; // not on X11: the platform's own frame
    const auto w = static_cast<xcb_window_t>(id);
    const xcb_window_t root = rootOf(c, w);
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (managerWindow(c, root) == XCB_WINDOW_NONE)
        return QMargins(); // no manager, no frame
    if (!managerSupports(c, root, request)) {
        *known = false;
        return learned.value_or(QMargins());
    }
    // The manager answers by setting the property, within a round trip or
    // two. Its change is waited for here, on a connection of this program's
    // own, rather than in a nested event loop, which would run the link's
    // messages in the middle of a placement.
    PropertyWait wait(w);
    sendToRoot(c, root, w, request, {});
    for (int round = 0; round < 2; ++round) {
        if (const auto frame = frameExtents(c, window, w))
            return frame;
        if (round == 0 && !wait.changed(extents, 1000))
            break;
    }
    return QMargins();
}

std::optional<QMargins> ToldFrame(QWidget *window)
{
    xcb_connection_t *c = x11Connection();
    const auto w = static_cast<xcb_window_t>(window->internalWinId());
    if (!c || !w)
        return std::nullopt;
    return frameExtents(c, window, w);
}

void MarkWindow(QWidget *window, WindowKind kind)
{
    if (xcb_connection_t *c = x11Connection()) {
        const auto w = static_cast<xcb_window_t>(window->internalWinId());
        if (!w)
            return;
        if (kind == WindowKind::FixedTool || kind == WindowKind::Alert) {
            // Utility: KWin offers no close for a toolbar and mutter draws
            // it no frame at all, so a toolbar type would make the popup a
            // window nobody can close. Only openbox, which offers minimising
            // to utility windows and closes toolbars as any other, gets the
            // toolbar type first. The popup is a dialog under xfwm4, KWin
            // and mutter (GNOME Shell's), whose window switchers leave every
            // utility window out (mutter takes one out of the taskbar, and
            // so out of its switchers and overview, itself): the one way a
            // keyboard-only person has to it. (KWin then offers minimising,
            // as to any dialog; it reads no Motif word against it.)
            const QString manager = managerName(c, rootOf(c, w));
            const auto named = [&manager](const char *name) {
                return manager.startsWith(QLatin1String(name), Qt::CaseInsensitive);
            };
            QList<xcb_atom_t> types;
            if (named("Openbox"))
                types << atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR");
            else if (kind == WindowKind::Alert
                && (named("Xfwm4") || named("KWin") || named("GNOME Shell") || named("Mutter")))
                types << atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
            types << atom(c, "_NET_WM_WINDOW_TYPE_UTILITY");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                static_cast<uint32_t>(types.size()), types.constData());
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
        if (kind != WindowKind::Alert) {
            const xcb_atom_t states[]
                = { atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER") };
            xcb_change_property(c, XCB_PROP_MODE_APPEND, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
        }
        xcb_flush(c);
    }
}

namespace {

// Moves a window by the device pixel so that a frame Qt placed on the
// screen's right edge ends on it.
void EndOnRightEdge(QWidget *window, const std::function<QPoint(const QMargins &)> &where)
{
    xcb_connection_t *c = x11Connection();
    const auto w = static_cast<xcb_window_t>(window->internalWinId());
    const qreal dpr = window->devicePixelRatioF();
    QScreen *screen = window->screen();
    if (!c || !w || !screen || dpr == 1.0)
        return;
    auto told = property(c, w, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    const std::optional<QMargins> frame = frameExtents(c, window, w);
    if (!told || xcb_get_property_value_length(told.get()) != 16 || !frame)
        return;
    const QRect logical = screen->geometry();
    const int outer = window->width() + frame->left() + frame->right();
    if (where(*frame).x() + outer != logical.x() + logical.width())
        return; // not placed on the right edge
    const auto *device = static_cast<const uint32_t *>(xcb_get_property_value(told.get()));
    // A screen keeps its origin in device pixels; its size is scaled.
    const int x = logical.x() + qRound(logical.width() * dpr) - int(device[1]) - qRound(window->width() * dpr);
    const uint32_t value = static_cast<uint32_t>(x);
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X, &value);
    xcb_flush(c);
}

class RightEdgeOnShow : public QObject {
public:
    RightEdgeOnShow(QWidget *window, std::function<QPoint(const QMargins &)> where)
        : QObject(window), where_(std::move(where))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // After the showing's own move and map have gone out.
        if (event->type() == QEvent::ShowToParent) {
            EndOnRightEdge(static_cast<QWidget *>(watched), where_);
            deleteLater();
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    std::function<QPoint(const QMargins &)> where_;
};

} // namespace

void PlaceVisibleFrame(QWidget *window, std::function<QPoint(const QMargins &)> where)
{
    // X11 managers tell the frame they draw: placed by it before the showing,
    // in Qt's pixels. On a scaled screen those are two device pixels or more,
    // and the manager's border is counted in device pixels: a frame placed on
    // the screen's right edge may end a device pixel short of it. The client
    // is moved there by the device pixel, behind Qt's back, which learns the
    // place from the server as from any move; a hidden window once its
    // showing has set Qt's place.
    if (window->devicePixelRatioF() == 1.0)
        return;
    if (window->isVisible())
        EndOnRightEdge(window, where);
    else
        new RightEdgeOnShow(window, std::move(where));
}

} // namespace pelkora::native
