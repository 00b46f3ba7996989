// How long the view of the builds without an HTML engine takes to show and
// paint hostile details, up to the 4 MiB the fetcher accepts.
#include "feed/itempage.h"
#include "windows/pageview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <vector>

using namespace pelkora;

namespace {

// Adds whole pieces until the length reaches bytes, so the result may run past it by less than one
// piece: pieces of 5 characters up to 12 give 15. Length is in UTF-16 units; letters such as ş
// take more room in UTF-8, which is what the bytes column shows. The piece must not be empty, or
// the loop would not end.
QString repeat(const QString &piece, qsizetype bytes)
{
    QString s;
    while (s.size() < bytes)
        s += piece;
    return s;
}

// Each level opens three elements, so a depth of 20 puts the text inside 60.
QString nested(int depth)
{
    return QString("<table><tr><td>").repeated(depth) + "iç" + QString("</td></tr></table>").repeated(depth);
}

// A row of 10 columns is 109 characters, so limit / 100 = 41943 rows come to about 4.57 million.
QString cells(int rows, int columns)
{
    return "<table>" + QString("<tr>" + QString("<td>h</td>").repeated(columns) + "</tr>").repeated(rows)
        + "</table>";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const qsizetype limit = 4 * 1024 * 1024;
    const std::vector<std::pair<const char *, QString>> details {
        { "plain paragraphs, 4 MiB", repeat("<p>Sınav duyurusu metni.</p>", limit) },
        { "20 nested tables", nested(20) },
        { "nested tables to 4 MiB", repeat(nested(20), limit) },
        { "150 000 cells", cells(15000, 10) },
        { "cells to 4 MiB", cells(limit / 100, 10) },
        { "unclosed tags, 4 MiB", repeat("<a <script <!-", limit) },
        { "unclosed <b>, 64 KiB", repeat("<b>x", 64 * 1024) },
        { "100 unclosed <div> over 4 MiB", repeat("<div>x", 600) + repeat("<p>metin</p>", limit) },
        { "unclosed <p> and <li>, 4 MiB", repeat("<p>metin<li>madde", limit) },
        { "unclosed scripts, 4 MiB", repeat("x<script>", limit) },
        { "pictures by path and device", repeat("<img src=\"/dev/stdin\"><img src=\"/etc/hostname\">", limit / 8) },
        { "one word of 250 KiB", QString(250 * 1024, u'x') },
        { "one word of 4 MiB", QString(limit, u'x') },
        { "500 huge styled paragraphs", repeat("<p style=\"font-size:99999999px;letter-spacing:9999px;"
                                               "margin-left:99999px\">Sınav</p>", 84 * 1024) },
        { "one <pre> line of 4 MiB", "<pre>" + repeat("satır ", limit) + "</pre>" },
        { "100 000 U+202E", QString(100000, QChar(0x202E)) + "metin" },
        { "combining marks, 4 MiB", "a" + QString(limit, QChar(0x0301)) },
    };
    ViewProfile *profile = CreateViewProfile(nullptr);
    PageView view(profile, nullptr);
    view.resize(800, 600);
    view.show();
    // Unbuffered, so the rows already measured are seen even if a later detail hangs or crashes
    // the program.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("%-32s %10s %12s\n", "detail", "bytes", "shown+painted");
    for (const auto &[name, detail] : details) {
        const NewsItem item { QStringLiteral("http://oda.example/1"), QStringLiteral("Başlık"),
            QStringLiteral("Duyuru"), QStringLiteral("01.01.2027"), detail };
        QElapsedTimer clock;
        // Started after the item is put together, so that is not timed, but building its page is.
        clock.start();
        view.navigate(ItemPage(item, PageVariant::List));
        // No event loop runs here; grab paints the view at once, so the painting falls inside the
        // time.
        const QImage painted = view.grab().toImage();
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("%-32s %10lld %9lld ms%s\n", name, static_cast<long long>(detail.toUtf8().size()),
            static_cast<long long>(clock.elapsed()), painted.isNull() ? " (nothing painted)" : "");
    }
    return 0;
}
