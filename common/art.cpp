#include "common/art.h"

#include <QPainter>
#include <QSvgRenderer>

namespace pelkora {

QIcon ArtIcon(const QString &name)
{
    const QString svg = name == QLatin1String("app") ? QStringLiteral("pelkora") : name;
    QIcon icon(QStringLiteral(":/art/%1.svg").arg(svg));
    icon.addFile(QStringLiteral(":/art/%1.ico").arg(name), QSize(32, 32));
    // Drawn for the sizes trays use: a picture scaled from 32 loses its
    // white frame and its letters there.
    for (int size : { 16, 22, 24 })
        icon.addFile(QStringLiteral(":/art/%1-%2.png").arg(name).arg(size), QSize(size, size));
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
