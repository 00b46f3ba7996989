#include "windows/placement.h"

#include "windows/placement_native.h"

#include <QPointer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>

namespace pelkora {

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
    bool told = true;
    if (const std::optional<QMargins> frame = native::AskFrame(window, id, &told, learnedFrame)) {
        if (known)
            *known = told;
        return *frame;
    }
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

namespace {

class NativeWindowMarker : public QObject {
public:
    NativeWindowMarker(QWidget *window, WindowKind kind) : QObject(window), kind_(kind)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WinIdChange)
            native::MarkWindow(static_cast<QWidget *>(watched), kind_);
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
// for managers that do not tell the frame before, or tell another one than
// they then put (mutter tells a utility window a normal window's title bar).
class FramedPlacement : public QObject {
public:
    FramedPlacement(
        QWidget *window, std::function<QPoint(const QMargins &)> where, std::optional<QMargins> told = std::nullopt)
        : QObject(window), widget_(window), where_(std::move(where)), told_(told)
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
        const std::optional<QMargins> said = native::ToldFrame(widget_);
        QMargins frame;
        if (told_) {
            // Placed by the frame the manager told before the map: again
            // only where it has put another one around the window.
            if (!said || *said == *told_)
                return done(w);
            frame = *said;
        } else {
            // The manager's own word first: Qt reckons the frame from the
            // window it was put in, which under KWin on Wayland is 1x1 at
            // first (negative margins), and keeps that until the word comes.
            frame = said.value_or(w->frameMargins());
            if (frame.isNull() || frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
                return false; // not framed yet
            learnedFrame = frame;
        }
        // Placed by the client's own place, which needs no frame of Qt's.
        // Also where the frame was right but the manager put the window
        // elsewhere (KWin keeps the asked place at times, at times not).
        const QPoint client = where_(frame) + QPoint(frame.left(), frame.top());
        if (widget_->geometry().topLeft() != client)
            widget_->setGeometry(QRect(client, widget_->size()));
        return done(w);
    }

private:
    bool done(QWindow *w)
    {
        deleteLater();
        widget_->removeEventFilter(this);
        w->removeEventFilter(this);
        return false;
    }

    QWidget *widget_;
    std::function<QPoint(const QMargins &)> where_;
    std::optional<QMargins> told_; // the frame the window was placed by, as the manager told it
};

} // namespace

void PlaceByFrame(QWidget *window, std::function<QPoint(const QMargins &)> where)
{
    bool known = true;
    const QMargins frame = ExpectedFrameMargins(window, &known);
    MoveFrameTo(window, where(frame), frame);
    new FramedPlacement(window, std::move(where), known ? std::optional<QMargins>(frame) : std::nullopt);
}

void PlaceVisibleFrameOnceShown(QWidget *window, std::function<QPoint(const QMargins &)> where)
{
    native::PlaceVisibleFrame(window, std::move(where));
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
