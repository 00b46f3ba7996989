#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace pelkora {

// An icon of the program's: the 32 x 32 8-bit icon where exactly that size
// is asked for at 1x, its SVG source at every other size and scale factor.
// name: ICON1, ICON2 or app.
QIcon ArtIcon(const QString &name);

// The maker's emblem, 70 x 99 device-independent pixels: the JPEG at 1x,
// rendered from its SVG source for higher scale factors.
QPixmap EmblemPixmap(qreal devicePixelRatio);

} // namespace pelkora
