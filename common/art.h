#pragma once
#include "common/icon.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace pelkora {

// An icon of the program's: the pictures drawn for 16, 22 and 24 pixels, the
// 32 x 32 8-bit icon, and larger renderings for big trays and high DPI.
// name: ICON1, ICON2 or app.
QIcon ArtIcon(const QString &name);
QIcon ArtIcon(Icon icon);

// The maker's emblem, 70 x 99 device-independent pixels: its picture at 1x,
// the 2x or 3x rendering for higher scale factors.
QPixmap EmblemPixmap(qreal devicePixelRatio);

// One of the pictures rendered at build time, by file name ("banner.png").
QPixmap ArtPixmap(const QString &name);

} // namespace pelkora
