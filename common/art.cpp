#include "common/art.h"

#include <QImageReader>

namespace pelkora {
namespace {

// A picture of the program's own, read as the PNG it is: a reader left to
// find the format itself asks every image plugin first, loading them all.
QImage ReadPng(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QPixmap ArtPixmap(const QString &name)
{
    return QPixmap::fromImage(ReadPng(QStringLiteral(":/art/") + name));
}

QIcon ArtIcon(const QString &name)
{
    // Pixmaps only, all PNG (read by Qt itself, no image plugin): an icon
    // made from the SVG would render it at every size and never use the
    // drawings. 16, 22 and 24 are drawn for their size (a 32 picture scaled
    // there loses its white frame and its letters), 32 is the 8-bit icon, and
    // the others, for larger trays and for those sizes at the device pixel
    // ratios of scaled screens (1.25, 1.5, 2), were rendered from the vector
    // source at build time.
    QIcon icon;
    for (int size : { 16, 20, 22, 24, 28, 30, 32, 33, 36, 44, 48, 64, 96, 128 })
        icon.addPixmap(ArtPixmap(QStringLiteral("%1-%2.png").arg(name).arg(size)));
    return icon;
}

QPixmap EmblemPixmap(qreal devicePixelRatio)
{
    if (devicePixelRatio <= 1.0)
        return ArtPixmap(QStringLiteral("emblem.png"));
    const QSize size = (QSizeF(70, 99) * devicePixelRatio).toSize();
    QPixmap pm = ArtPixmap(QStringLiteral("emblem@%1x.png").arg(devicePixelRatio <= 2.0 ? 2 : 3));
    if (pm.size() != size)
        pm = pm.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace pelkora
