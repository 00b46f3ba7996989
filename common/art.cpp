#include "common/art.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <iterator>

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

// One icon's picture of side x side pixels, by its pixels as they are (R, G,
// B, A): no decoder runs, and the resident program, which shows only its
// tray icon, maps no PNG code for it.
QImage IconPicture(const QString &name, int side)
{
    QFile file(QStringLiteral(":/art/%1-%2.rgba").arg(name).arg(side));
    if (side <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() != qsizetype(side) * side * 4)
        return {};
    return QImage(reinterpret_cast<const uchar *>(bytes.constData()), side, side, side * 4, QImage::Format_RGBA8888)
        .copy();
}

} // namespace

QPixmap ArtPixmap(const QString &name)
{
    return QPixmap::fromImage(ReadPng(QStringLiteral(":/art/") + name));
}

namespace {

// The sizes each icon has a picture for: 16, 22 and 24 drawn for their size
// (a 32 picture scaled there loses its white frame and its letters), 32 the
// 8-bit icon, the others, for larger trays and for those sizes at the device
// pixel ratios of scaled screens (1.25, 1.5, 2), rendered from the vector
// source at build time.
constexpr int Sizes[] = { 16, 20, 22, 24, 28, 30, 32, 33, 36, 44, 48, 64, 96, 128 };

// Reads each picture when it is first asked for: a tray asks for one size or
// two, and decoding all fourteen of every icon would hold them all.
class ArtIconEngine : public QIconEngine {
public:
    explicit ArtIconEngine(QString name) : name_(std::move(name)) { }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = pick(size);
        QPixmap &pm = read_[side];
        if (pm.isNull())
            pm = QPixmap::fromImage(IconPicture(name_, side));
        QPixmap shown = pm;
        if (side > std::max(size.width(), size.height()) && !size.isEmpty())
            shown = pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Disabled and selected looks as Qt makes them from the picture.
        return mode == QIcon::Normal ? shown : QIcon(shown).pixmap(shown.size(), mode, state);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = pick(size);
        return side > std::max(size.width(), size.height()) ? QSize(side, side).scaled(size, Qt::KeepAspectRatio)
                                                            : QSize(side, side);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> all;
        for (int side : Sizes)
            all << QSize(side, side);
        return all;
    }
    QIconEngine *clone() const override { return new ArtIconEngine(*this); }
    QString key() const override { return QStringLiteral("pelkora-art"); }

private:
    // The smallest picture at least as large as asked, else the largest.
    static int pick(const QSize &size)
    {
        const int want = std::max(size.width(), size.height());
        for (int side : Sizes)
            if (side >= want)
                return side;
        return Sizes[std::size(Sizes) - 1];
    }
    QString name_;
    QHash<int, QPixmap> read_;
};

} // namespace

QIcon ArtIcon(const QString &name)
{
    return QIcon(new ArtIconEngine(name));
}

QIcon ArtIcon(Icon icon)
{
    return ArtIcon(QString::fromLatin1(IconName(icon)));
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
