// Renders the program's pictures at build time from the SVG sources beside
// it: the two tray icons and the application icon as the 32 x 32 8-bit
// icons shown at 1x, the emblem, the banner, and the application icon at the
// sizes a desktop's icon theme asks for.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr QRgb Orange = qRgb(0xFB, 0x50, 0x04);
// Sizes with a drawing of their own: scaled from 32, they blur.
constexpr std::array SmallSizes { 16, 22, 24 };
// The others, from the vector source: also each small size at the device
// pixel ratios 1.25, 1.5 and 2, so that a tray on a scaled screen gets a
// picture of its own size.
constexpr std::array LargeSizes { 20, 28, 30, 33, 36, 44, 48, 64, 96, 128 };
constexpr QRgb BlinkOrange = qRgb(0xFA, 0x4F, 0x01);
constexpr QRgb White = qRgb(0xFF, 0xFF, 0xFF);
constexpr QRgb Blue = qRgb(0x33, 0x33, 0x8B);

// 5 x 7 pixel letters, enough for the names drawn here.
const std::map<char, std::array<const char *, 7>> Glyphs = {
    { 'A', { ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#" } },
    { 'D', { "####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####." } },
    { 'E', { "#####", "#....", "#....", "####.", "#....", "#....", "#####" } },
    { 'I', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####" } },
    // Turkish dotted capital: the dot is drawn above the letter's cell.
    { '\x01', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####" } },
    { 'K', { "#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#" } },
    { 'L', { "#....", "#....", "#....", "#....", "#....", "#....", "#####" } },
    { 'M', { "#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#" } },
    { 'N', { "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#" } },
    { 'O', { ".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###." } },
    { 'P', { "####.", "#...#", "#...#", "####.", "#....", "#....", "#...." } },
    { 'R', { "####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#" } },
    { 'S', { ".####", "#....", "#....", ".###.", "....#", "....#", "####." } },
    { 'T', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.." } },
    { 'U', { "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###." } },
    { 'V', { "#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.." } },
    { 'Y', { "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.." } },
    { 'Z', { "#####", "....#", "...#.", "..#..", ".#...", "#....", "#####" } },
};

void text(QImage &img, int x, int y, const char *s, int scale, QRgb colour)
{
    QPainter p(&img);
    for (; *s; ++s, x += 6 * scale) {
        const auto g = Glyphs.find(*s);
        if (g == Glyphs.end())
            continue;
        if (*s == '\x01')
            p.fillRect(x + 2 * scale, y - 2 * scale, scale, scale, QColor(colour));
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->second[row][col] == '#')
                    p.fillRect(x + col * scale, y + row * scale, scale, scale, QColor(colour));
    }
}

QImage render(const QString &svg, QSize size)
{
    QSvgRenderer renderer(svg);
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    if (!renderer.isValid())
        return {};
    QPainter p(&img);
    renderer.render(&p);
    return img;
}

QImage renderArgbFrom(const QByteArray &svg, QSize size)
{
    QSvgRenderer renderer(svg);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (!renderer.isValid())
        return {};
    QPainter p(&img);
    renderer.render(&p);
    return img;
}

QImage renderArgb(const QString &path, QSize size)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? renderArgbFrom(file.readAll(), size) : QImage();
}

void put16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray &b, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// The 32 x 32 8-bit icon: each pixel of the rendered picture takes the
// nearest palette colour; the sources draw on whole pixels, so at 32 x 32
// that is the colour itself. One palette for both icons, so ICON2 differs
// only in the pixels.
const std::array<QRgb, 4> IconPalette = { Orange, White, Blue, BlinkOrange };

QImage eightBit(const QImage &picture)
{
    const auto &palette = IconPalette;
    auto indexOf = [&](QRgb c) {
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < int(palette.size()); ++i) {
            const QRgb q = palette[static_cast<std::size_t>(i)];
            const int d = (qRed(c) - qRed(q)) * (qRed(c) - qRed(q)) + (qGreen(c) - qGreen(q)) * (qGreen(c) - qGreen(q))
                + (qBlue(c) - qBlue(q)) * (qBlue(c) - qBlue(q));
            if (d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return best;
    };
    QImage indexed(32, 32, QImage::Format_Indexed8);
    indexed.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            indexed.setPixel(x, y, static_cast<uint>(indexOf(picture.pixel(x, y))));
    return indexed;
}

// A one-image .ico of the 8-bit icon: 256-entry palette, zero mask.
QByteArray icoFile(const QImage &picture)
{
    const auto &palette = IconPalette;
    const QImage indexed = eightBit(picture);
    const int imageBytes = 40 + 256 * 4 + 32 * 32 + 32 * 4;
    QByteArray b;
    put16(b, 0);
    put16(b, 1);
    put16(b, 1);
    b.append(char(32)).append(char(32)).append(char(0)).append(char(0));
    put16(b, 1);
    put16(b, 8);
    put32(b, imageBytes);
    put32(b, 22);
    put32(b, 40);
    put32(b, 32);
    put32(b, 64); // colour rows plus mask rows
    put16(b, 1);
    put16(b, 8);
    put32(b, 0);
    put32(b, 32 * 32 + 32 * 4);
    put32(b, 0);
    put32(b, 0);
    put32(b, 256);
    put32(b, 0);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < int(palette.size()) ? palette[static_cast<std::size_t>(i)] : qRgb(0, 0, 0);
        b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append(char(0));
    }
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; ++x)
            b.append(char(indexed.pixelIndex(x, y)));
    b.append(QByteArray(32 * 4, '\0'));
    return b;
}

bool write(const QString &path, const QByteArray &data);

// An icon's picture as the programs read it: its pixels as bytes, R, G, B
// and A, row after row (side x side x 4 bytes). Read without a decoder,
// so that the resident program, which shows nothing but its tray icon,
// maps no PNG code; the PNG beside it is the same pixels.
bool saveIcon(const QImage &picture, const QString &pathWithoutExtension)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull() || rgba.width() != rgba.height())
        return false;
    QByteArray bytes;
    for (int y = 0; y < rgba.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rgba.width() * 4);
    return picture.save(pathWithoutExtension + ".png") && write(pathWithoutExtension + ".rgba", bytes);
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: makeart SOURCE-DIRECTORY OUTPUT-DIRECTORY\n", stderr);
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]) + '/';
    const QString out = QString::fromLocal8Bit(argv[2]) + '/';
    const QImage icon1 = render(in + "ICON1.svg", { 32, 32 });
    const QImage icon2 = render(in + "ICON2.svg", { 32, 32 });
    const QImage appIcon = render(in + "pelkora.svg", { 32, 32 });
    bool ok = !icon1.isNull() && !icon2.isNull() && !appIcon.isNull();
    ok = ok && write(out + "ICON1.ico", icoFile(icon1)) && write(out + "ICON2.ico", icoFile(icon2))
        && write(out + "app.ico", icoFile(appIcon));
    // The same pixels as PNG for the programs, whose PNG reader is built into
    // Qt: no image plugin is loaded for them. The .ico files are for Windows.
    ok = ok && saveIcon(eightBit(icon1), out + "ICON1-32") && saveIcon(eightBit(icon2), out + "ICON2-32")
        && saveIcon(eightBit(appIcon), out + "app-32");

    const QImage emblem = render(in + "emblem.svg", { 70, 99 });
    ok = ok && !emblem.isNull() && emblem.save(out + "emblem.png");

    // Banner: emblem at the left, the program's and the maker's names.
    QImage banner(740, 107, QImage::Format_RGB32);
    banner.fill(Blue);
    {
        QPainter p(&banner);
        p.fillRect(0, 96, 740, 11, QColor(Orange));
        p.drawImage(QRect(12, 8, 80, 80), render(in + "ICON1.svg", { 80, 80 }));
    }
    text(banner, 112, 14, "PELKORA", 6, White);
    text(banner, 114, 68, "TAMRIK DUYURU SERV\x01S\x01", 2, qRgb(0xFF, 0xB0, 0x80));
    ok = ok && banner.save(out + "banner.png");

    // The small sizes trays and menus use are drawn pixel by pixel for their
    // size (icon-N.svg, the white phase); the blink phase turns its white
    // orange as ICON2 does, and the icon theme takes the same drawings.
    for (int size : SmallSizes) {
        QFile file(in + QStringLiteral("icon-%1.svg").arg(size));
        ok = ok && file.open(QIODevice::ReadOnly);
        const QByteArray white = file.readAll();
        const QImage phase1 = renderArgbFrom(white, { size, size });
        const QImage phase2 = renderArgbFrom(QByteArray(white).replace("#ffffff", "#fa4f01"), { size, size });
        ok = ok && !phase1.isNull() && !phase2.isNull() && saveIcon(phase1, out + QStringLiteral("ICON1-%1").arg(size))
            && saveIcon(phase2, out + QStringLiteral("ICON2-%1").arg(size))
            && saveIcon(phase1, out + QStringLiteral("app-%1").arg(size))
            && phase1.save(out + QStringLiteral("pelkora-%1.png").arg(size));
    }
    // The larger sizes of the program's icons and the emblem's high-DPI
    // pictures, so that the programs need no SVG renderer at run time.
    for (const char *name : { "ICON1", "ICON2", "app" }) {
        const QString svg = in + (qstrcmp(name, "app") == 0 ? QStringLiteral("pelkora") : QLatin1String(name)) + ".svg";
        for (int size : LargeSizes)
            ok = ok && saveIcon(renderArgb(svg, { size, size }), out + QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(size));
    }
    for (int scale : { 2, 3 }) {
        const QImage hi = renderArgb(in + "emblem.svg", QSize(70, 99) * scale);
        ok = ok && !hi.isNull() && hi.save(out + QStringLiteral("emblem@%1x.png").arg(scale));
    }
    // The application icon for the desktop's icon theme, above those.
    for (int size : { 32, 48, 64, 128, 256 })
        ok = ok && renderArgb(in + "pelkora.svg", { size, size }).save(out + QStringLiteral("pelkora-%1.png").arg(size));
    if (!ok) {
        std::fputs("makeart: could not render or write the pictures\n", stderr);
        return 1;
    }
    return 0;
}
