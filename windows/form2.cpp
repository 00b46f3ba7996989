#include "windows/form2.h"

#include "common/art.h"
#include "windows/escapekey.h"
#include "windows/placement.h"
#include "windows/pageview.h"
#include "windows/twips.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>

#include <cmath>

namespace pelkora {

QPoint PopupPosition(const QRect &screen, const QSize &outer)
{
    const double left = screen.width() * TwipsPerPixel - outer.width() * TwipsPerPixel;
    const double top = screen.height() * TwipsPerPixel - outer.height() * TwipsPerPixel - 500;
    return screen.topLeft() + QPoint(px(left), px(top));
}

namespace {

#ifdef Q_OS_WIN
constexpr Qt::WindowType PopupType = Qt::Tool; // no taskbar button
#else
// Not a transient of the program's other windows (Qt makes a tool window
// one on X11): xfwm4 keeps transients out of its window switcher, the one
// way a keyboard-only person has to the popup there.
constexpr Qt::WindowType PopupType = Qt::Window;
#endif

} // namespace

Form2::Form2(ViewProfile *profile)
    // Fixed size: on Windows the frame then has no sizing border either.
    : QWidget(nullptr,
          PopupType | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
              | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Haber Var !"));
    setWindowIcon(ArtIcon(Icon::ICON1));
    setFixedSize(px(4095), px(1200));
    // It tells of news; the focus stays where the person types (xfwm4, for
    // one, focuses every new window that does not say so).
    setAttribute(Qt::WA_ShowWithoutActivating);
    MarkNativeWindows(this, WindowKind::Alert);
    WebBrowser1 = new PageView(profile, this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(0, 0, px(4095), px(1455)); // taller than the window: cut off below
    CloseOnEscape(this);
}

void Form2::place(QScreen *s, const std::optional<QPoint> &frameTopLeft)
{
    if (!s)
        return;
    // Placed before it is shown, by its outer edges.
    const QRect screen = s->geometry();
    PlaceByFrame(this, [this, screen, frameTopLeft](const QMargins &frame) {
        return frameTopLeft.value_or(PopupPosition(screen, size().grownBy(frame)));
    });
    // In the corner by the frame one sees. A place the person chose is
    // given back as Qt reckoned it then, and is left as Qt reckons it now.
    if (!frameTopLeft)
        PlaceVisibleFrameOnceShown(
            this, [this, screen](const QMargins &frame) { return PopupPosition(screen, size().grownBy(frame)); });
}

void Form2::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (isVisible() && onMoved)
        onMoved(pos());
}

void Form2::showEvent(QShowEvent *event)
{
    unloaded_ = false;
    QWidget::showEvent(event);
}

void Form2::closeEvent(QCloseEvent *event)
{
    if (!unloaded_) {
        unloaded_ = true;
        if (onUnload)
            onUnload();
    }
    event->accept();
}

} // namespace pelkora
