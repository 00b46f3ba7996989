#include "common/art.h"

namespace pelkora {

QIcon ArtIcon(const QString &name)
{
    // Pixmaps only: an icon made from the SVG would render it at every size
    // and never use the drawings. 16 to 24 are drawn for their size (a 32
    // picture scaled there loses its white frame and its letters), 32 is the
    // 8-bit icon, and the sizes above, for larger trays and high-DPI screens,
    // were rendered from the vector source at build time.
    QIcon icon;
    for (int size : { 16, 22, 24, 48, 64, 96, 128 })
        icon.addFile(QStringLiteral(":/art/%1-%2.png").arg(name).arg(size), QSize(size, size));
    icon.addFile(QStringLiteral(":/art/%1.ico").arg(name), QSize(32, 32));
    return icon;
}

QPixmap EmblemPixmap(qreal devicePixelRatio)
{
    if (devicePixelRatio <= 1.0)
        return QPixmap(QStringLiteral(":/art/emblem.jpg"));
    const QSize size = (QSizeF(70, 99) * devicePixelRatio).toSize();
    QPixmap pm(QStringLiteral(":/art/emblem@%1x.png").arg(devicePixelRatio <= 2.0 ? 2 : 3));
    if (pm.size() != size)
        pm = pm.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace pelkora
