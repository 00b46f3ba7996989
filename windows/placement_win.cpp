// Placement on Windows: the frame as Windows draws it, known once a window shows.
#include "windows/placement_native.h"

#include <QWidget>
#include <QWindow>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <dwmapi.h>
#include <windows.h>

namespace pelkora::native {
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

std::optional<QMargins> AskFrame(QWidget *, WId, bool *, const std::optional<QMargins> &)
{
    return std::nullopt; // Qt knows the frame once the native window exists
}

std::optional<QMargins> ToldFrame(QWidget *)
{
    return std::nullopt; // Qt's frame margins are the system's own
}

void MarkWindow(QWidget *, WindowKind)
{
    // The windows' flags say it all here.
}

void PlaceVisibleFrame(QWidget *window, std::function<QPoint(const QMargins &)> where)
{
    window->winId(); // the native window, for its events
    new VisibleFramePlacement(window, std::move(where));
}

} // namespace pelkora::native
