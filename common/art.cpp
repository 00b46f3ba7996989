#include "common/art.h"

#include <QPainter>
#include <QSvgRenderer>

namespace pelkora {

QIcon ArtIcon(const QString &name)
{
    // Pixmaps only: an icon made from the SVG would render the SVG at every
    // size and never use the drawings. 16 to 24 are drawn for their size
    // (a 32 picture scaled there loses its white frame and its letters), 32
    // is the 8-bit icon, and the sizes above, for larger trays and high-DPI
    // screens, come from the vector source.
    QIcon icon;
    for (int size : { 16, 22, 24 })
        icon.addFile(QStringLiteral(":/art/%1-%2.png").arg(name).arg(size), QSize(size, size));
    icon.addFile(QStringLiteral(":/art/%1.ico").arg(name), QSize(32, 32));
    QSvgRenderer renderer(
        QStringLiteral(":/art/%1.svg").arg(name == QLatin1String("app") ? QStringLiteral("pelkora") : name));
    for (int size : { 48, 64, 96, 128 }) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        renderer.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QPixmap EmblemPixmap(qreal devicePixelRatio)
{
    if (devicePixelRatio <= 1.0)
        return QPixmap(QStringLiteral(":/art/emblem.jpg"));
    QSvgRenderer renderer(QStringLiteral(":/art/emblem.svg"));
    QPixmap pm(QSize(70, 99) * devicePixelRatio);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        renderer.render(&p);
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace pelkora
