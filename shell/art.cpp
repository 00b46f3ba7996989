/*
 * Loads the program's icons and its emblem from the :/art resources.
 */
#include "art.h"

#include <QPainter>
#include <QSvgRenderer>

namespace pelkora {

QIcon ArtIcon(const QString &name)
{
    // The application icon's SVG has another name than its .ico.
    const QString svg = name == QLatin1String("app") ? QStringLiteral("pelkora") : name;
    QIcon icon(QStringLiteral(":/art/%1.svg").arg(svg));
    icon.addFile(QStringLiteral(":/art/%1.ico").arg(name), QSize(32, 32));
    return icon;
}

QPixmap EmblemPixmap(qreal devicePixelRatio)
{
    if (devicePixelRatio <= 1.0)
        return QPixmap(QStringLiteral(":/art/emblem.jpg"));
    QSvgRenderer renderer(QStringLiteral(":/art/emblem.svg"));
    // At a ratio of 2 this is 140 x 198 pixels, shown as 70 x 99.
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
