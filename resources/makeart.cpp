// Draws the program's pictures at build time: the two tray icons and the
// application icon (32 x 32, 8-bit palette, opaque), the banner and the emblem.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr QRgb Orange = qRgb(0xFB, 0x50, 0x04);
constexpr QRgb BlinkOrange = qRgb(0xFA, 0x4F, 0x01);
constexpr QRgb White = qRgb(0xFF, 0xFF, 0xFF);
constexpr QRgb Blue = qRgb(0x33, 0x33, 0x8B);

// 5 x 7 pixel letters, enough for the names drawn here.
const std::map<char, std::array<const char *, 7>> Glyphs = {
    { 'A', { ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#" } },
    { 'D', { "####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####." } },
    { 'E', { "#####", "#....", "#....", "####.", "#....", "#....", "#####" } },
    { 'I', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####" } },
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

// 3 x 5 letters for the icon's band.
const std::map<char, std::array<const char *, 5>> SmallGlyphs = {
    { 'T', { "###", ".#.", ".#.", ".#.", ".#." } },
    { 'M', { "#.#", "###", "###", "#.#", "#.#" } },
    { 'R', { "##.", "#.#", "##.", "#.#", "#.#" } },
    { 'K', { "#.#", "##.", "#..", "##.", "#.#" } },
};

void text(QImage &img, int x, int y, const char *s, int scale, QRgb colour)
{
    QPainter p(&img);
    for (; *s; ++s, x += 6 * scale) {
        const auto g = Glyphs.find(*s);
        if (g == Glyphs.end())
            continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->second[row][col] == '#')
                    p.fillRect(x + col * scale, y + row * scale, scale, scale, QColor(colour));
    }
}

// The icon as palette indices: 0 orange, 1 white, 2 blue.
std::vector<int> iconPixels()
{
    std::vector<int> px(32 * 32, 0);
    auto set = [&](int x, int y, int v) { px[static_cast<std::size_t>(y * 32 + x)] = v; };
    auto fill = [&](int x0, int y0, int x1, int y1, int v) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                set(x, y, v);
    };
    fill(0, 0, 31, 31, 1); // white frame
    fill(1, 1, 30, 30, 0); // orange field
    fill(4, 4, 27, 27, 2); // blue panel
    fill(8, 6, 19, 8, 1); // monogram: the bar of a large T
    fill(12, 9, 15, 19, 1); // and its stem
    // small raised m beside it
    fill(20, 6, 24, 6, 1);
    fill(20, 7, 20, 9, 1);
    fill(22, 7, 22, 9, 1);
    fill(24, 7, 24, 9, 1);
    fill(5, 21, 26, 27, 1); // white band
    int x = 8;
    for (char c : { 'T', 'M', 'R', 'K' }) {
        const auto &g = SmallGlyphs.at(c);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (g[static_cast<std::size_t>(row)][col] == '#')
                    set(x + col, 22 + row, 2);
        x += 4;
    }
    return px;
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

// A one-image .ico: 32 x 32, 8 bits per pixel, 256-entry palette, zero mask.
QByteArray icoFile(const std::vector<int> &pixels, const std::array<QRgb, 3> &colours)
{
    // One palette for both icons, so ICON2 differs only in the pixels.
    const std::array<QRgb, 4> palette = { Orange, White, Blue, BlinkOrange };
    auto indexOf = [&](QRgb c) { return int(std::find(palette.begin(), palette.end(), c) - palette.begin()); };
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
            b.append(char(indexOf(colours[static_cast<std::size_t>(pixels[static_cast<std::size_t>(y * 32 + x)])])));
    b.append(QByteArray(32 * 4, '\0'));
    return b;
}

QImage iconImage(const std::vector<int> &pixels, int scale)
{
    const std::array<QRgb, 3> colours = { Orange, White, Blue };
    QImage img(32 * scale, 32 * scale, QImage::Format_RGB32);
    QPainter p(&img);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            p.fillRect(x * scale, y * scale, scale, scale,
                QColor(colours[static_cast<std::size_t>(pixels[static_cast<std::size_t>(y * 32 + x)])]));
    return img;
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
    if (argc != 2) {
        std::fputs("usage: makeart OUTPUT-DIRECTORY\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + '/';
    const std::vector<int> pixels = iconPixels();
    bool ok = write(out + "ICON1.ico", icoFile(pixels, { Orange, White, Blue }))
        && write(out + "ICON2.ico", icoFile(pixels, { Orange, BlinkOrange, Blue }))
        && write(out + "app.ico", icoFile(pixels, { Orange, White, Blue }));

    // Emblem: the icon's picture without its frame, on a blue ground.
    QImage emblem(70, 99, QImage::Format_RGB32);
    emblem.fill(Blue);
    {
        QPainter p(&emblem);
        p.drawImage(QRect(3, 8, 64, 64), iconImage(pixels, 2));
    }
    text(emblem, 6, 82, "TAMRIK", 2, White);
    ok = ok && emblem.save(out + "emblem.jpg", "JPEG", 92);

    // Banner: emblem at the left, the program's and the maker's names.
    QImage banner(740, 107, QImage::Format_RGB32);
    banner.fill(Blue);
    {
        QPainter p(&banner);
        p.fillRect(0, 96, 740, 11, QColor(Orange));
        p.drawImage(QRect(12, 8, 80, 80), iconImage(pixels, 5).scaled(80, 80));
    }
    text(banner, 112, 14, "PELKORA", 6, White);
    text(banner, 114, 68, "TAMRIK DUYURU SERVISI", 2, qRgb(0xFF, 0xB0, 0x80));
    ok = ok && banner.save(out + "banner.jpg", "JPEG", 92);
    if (!ok) {
        std::fputs("makeart: could not write the pictures\n", stderr);
        return 1;
    }
    return 0;
}
