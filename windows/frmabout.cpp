/*
 * Builds the about box, a small fixed-size window with an emblem and the title, version and
 * publisher notice from the build constants. The constructor only lays it out; placing and showing
 * are left to the caller, through placeCentred or placeAt. While it is on screen its moves go to
 * onMoved, and closing it runs onClosed and then deletes it.
 */
#include "windows/frmabout.h"

#include "buildconfig.h"
#include "common/art.h"
#include "windows/escapekey.h"
#include "windows/placement.h"
#include "windows/twips.h"

#include <QLabel>
#include <QCloseEvent>
#include <QMoveEvent>

#include <utility>

namespace pelkora {
namespace {

// Windows' own face colour, behind the design's fixed black.
const QString FixedBlackOnLight = QStringLiteral("color: black; background-color: #f0f0f0");

} // namespace

// Each arg fills the lowest-numbered marker left, so the order of the calls matters: 2, 0 and 13
// give "Version 2.0.13".
QString VersionLine()
{
    return QStringLiteral("Version %1.%2.%3")
        .arg(build::VersionMajor)
        .arg(build::VersionMinor)
        .arg(build::VersionRevision);
}

FrmAbout::FrmAbout()
    // Fixed size: on Windows the frame then has no sizing border either.
    : QWidget(nullptr,
          Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
              | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    // Qt deletes the window once a close is accepted, so it must be created with new, and a
    // pointer kept to it is dead after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(ArtIcon(Icon::ICON1));
    setFixedSize(px(4095), px(1740));
    MarkNativeWindows(this, WindowKind::FixedTool);

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picIcon->setPixmap(EmblemPixmap(devicePixelRatioF()));
    picIcon->setAlignment(Qt::AlignCenter);
    picIcon->setGeometry(px(120), px(120), px(1110), px(1545));
    picIcon->setAccessibleName(QStringLiteral("TAMRIK logosu"));

    // Positions and sizes are passed in twips and turned into pixels here; the window owns the
    // label as its parent.
    auto label = [this](const char *name, const QString &text, int l, int t, int w, int h) {
        auto *lbl = new QLabel(text, this);
        lbl->setObjectName(QLatin1String(name));
        lbl->setGeometry(px(l), px(t), px(w), px(h));
        return lbl;
    };
    lblDescription = label("lblDescription", QString::fromUtf8(build::PublisherNotice), 1440, 1125, 1725, 210);
    // The design's black text, on the light face it was drawn for in every palette.
    lblDescription->setStyleSheet(FixedBlackOnLight);
    lblTitle = label("lblTitle", QStringLiteral("Application Title"), 1440, 240, 2565, 480);
    lblTitle->setStyleSheet(FixedBlackOnLight);
    lblVersion = label("lblVersion", QStringLiteral("Version"), 1440, 780, 2565, 225);

    // What the design shows is replaced before the window is ever shown.
    setWindowTitle(QStringLiteral("About ") + QLatin1String(build::AppTitle));
    lblVersion->setText(VersionLine());
    // Read as Latin-1, unlike the notice above, so a UTF-8 title with other letters would come out
    // garbled.
    lblTitle->setText(QLatin1String(build::AppTitle));
    CloseOnEscape(this);
}

void FrmAbout::placeCentred(QScreen *screen)
{
    MoveCentred(this, screen);
}

void FrmAbout::placeAt(const QPoint &frameTopLeft)
{
    // The margins go unused because the point is already the frame's corner, the same kind of
    // point that onMoved reports.
    PlaceByFrame(this, [frameTopLeft](const QMargins &) { return frameTopLeft; });
}

void FrmAbout::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The callback is taken out before it runs, so a second close event finds it empty and it runs
    // once at most.
    if (auto closed = std::exchange(onClosed, nullptr))
        closed();
}

void FrmAbout::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Moves made while placing the hidden window are not reported, only those once it is shown.
    if (isVisible() && onMoved)
        onMoved(pos());
}

} // namespace pelkora
