#include "windows/textpageview.h"

#include "feed/itempage.h"

#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace pelkora {
namespace {

// The view's own address for "Detay için tıklayınız.": no page can name it
// with an effect, since only the item's own link goes out for it.
const QString ItemLinkAnchor = QStringLiteral("pelkora-item:");

// Qt's rich text takes time that grows steeply with a detail's shape, not
// its length: tables with their nesting and cells; pictures, although each
// is an empty one, with the square of their number; and every element with
// the depth it stands at, since the reader walks up the open elements for
// each new one (100 unclosed <b> before 4 MiB of paragraphs: 4 s). Past these
// bounds a detail is shown as its text alone, so that any detail paints at
// once.
constexpr int MaxTableDepth = 6;
constexpr int MaxCells = 4000;
constexpr int MaxPictures = 1000;
constexpr qint64 MaxNestingWork = 4'000'000; // the depths of all elements, added up
constexpr int MaxElements = 50'000; // a paragraph each costs about 5 µs to lay out

// Elements that hold nothing, and those a new one of the same name closes.
bool IsVoid(QStringView name)
{
    static const QStringList names { QStringLiteral("br"), QStringLiteral("img"), QStringLiteral("hr"),
        QStringLiteral("input"), QStringLiteral("meta"), QStringLiteral("link"), QStringLiteral("wbr"),
        QStringLiteral("col"), QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("param"),
        QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("embed") };
    return names.contains(name);
}
bool ClosesItsLike(QStringView name)
{
    static const QStringList names { QStringLiteral("p"), QStringLiteral("li"), QStringLiteral("td"),
        QStringLiteral("th"), QStringLiteral("tr"), QStringLiteral("option"), QStringLiteral("dt"),
        QStringLiteral("dd") };
    return names.contains(name);
}

// Qt lays a line out in time that grows with its length squared, so a word
// with no place to break (or a <pre> line) of 250 KiB took seconds; so do
// floods of marks that stack on one letter or turn its direction, and sizes,
// spacing and margins far beyond what a 462-pixel pane shows (each glyph of
// a 99999999-pixel font is drawn to be clipped). Past these the detail is
// its text alone.
constexpr qsizetype MaxUnbroken = 1000; // characters without a place to break
constexpr qsizetype MaxMarks = 2000;
constexpr double MaxLengthPx = 2000; // of a size, a spacing or a margin
constexpr double MaxFontPx = 200;

bool IsMark(QChar c)
{
    const auto category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
        || category == QChar::Other_Format;
}

// One pass over the characters: no word too long to break, no <pre> line
// too long to lay out, no flood of marks.
bool textBounded(const QString &html)
{
    const bool keepsLines = html.contains(QLatin1String("<pre"), Qt::CaseInsensitive)
        || html.contains(QLatin1String("white-space"), Qt::CaseInsensitive)
        || html.contains(QLatin1String("<xmp"), Qt::CaseInsensitive)
        || html.contains(QLatin1String("<plaintext"), Qt::CaseInsensitive)
        || html.contains(QLatin1String("nowrap"), Qt::CaseInsensitive);
    qsizetype word = 0, line = 0, marks = 0;
    bool inTag = false; // a long attribute (a picture's data address) is no text
    for (const QChar c : html) {
        if (IsMark(c) && ++marks > MaxMarks)
            return false;
        if (c == u'<' || c == u'>') {
            inTag = c == u'<';
            word = 0;
            continue;
        }
        if (c == u'\n') {
            word = line = 0;
            continue;
        }
        if (inTag)
            continue;
        word = c.isSpace() ? 0 : word + 1;
        if (word > MaxUnbroken || (keepsLines && ++line > MaxUnbroken))
            return false;
    }
    return true;
}

// Every size, spacing and margin the detail names, in a style or an
// attribute, within what the pane can show.
bool lengthsBounded(const QString &html)
{
    static const QRegularExpression length(QStringLiteral(
        "(font-size|letter-spacing|word-spacing|margin|padding|text-indent|line-height|width|height|border)"
        "[a-z-]*\\s*[:=]\\s*[\"']?\\s*(-?[0-9]*\\.?[0-9]+)\\s*(px|pt|em|rem|ex|ch|%|cm|mm|in|pc|q|vw|vh)?"),
        QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(QLatin1String("style"), Qt::CaseInsensitive) && !html.contains(u'='))
        return true;
    for (auto it = length.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString unit = m.captured(3).toLower();
        const double scale = unit == u"pt" ? 4.0 / 3 : unit == u"em" || unit == u"rem" || unit == u"pc" ? 16
            : unit == u"ex" || unit == u"ch" ? 8 : unit == u"%" ? 4.62 : unit == u"cm" ? 37.8
            : unit == u"mm" ? 3.78 : unit == u"q" ? 0.945 : unit == u"in" ? 96 : unit == u"vw" || unit == u"vh" ? 10 : 1;
        const double px = std::abs(m.captured(2).toDouble() * scale);
        if (px > (m.captured(1).toLower() == u"font-size" ? MaxFontPx : MaxLengthPx))
            return false;
    }
    return true;
}

// One pass over the tags, as a reader would open and close them; stops as
// soon as a bound is passed.
bool layoutBounded(const QString &html)
{
    if (!textBounded(html) || !lengthsBounded(html))
        return false;
    QStringList open; // the elements open at this point, innermost last
    int tables = 0, cells = 0, pictures = 0, elements = 0;
    qint64 work = 0;
    const qsizetype n = html.size();
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0; i = html.indexOf(QLatin1Char('<'), i)) {
        ++i;
        const bool close = i < n && html.at(i) == QLatin1Char('/');
        qsizetype end = close ? i + 1 : i;
        while (end < n && html.at(end).isLetterOrNumber())
            ++end;
        const QString name = html.sliced(close ? i + 1 : i, end - (close ? i + 1 : i)).toLower();
        if (name.isEmpty())
            continue;
        i = end;
        if (close) {
            const qsizetype at = open.lastIndexOf(name);
            if (at >= 0) {
                open.resize(at);
                if (name == QLatin1String("table"))
                    --tables;
            }
            continue;
        }
        if (++elements > MaxElements)
            return false;
        if (name == QLatin1String("img") && ++pictures > MaxPictures)
            return false;
        if ((name == QLatin1String("td") || name == QLatin1String("th")) && ++cells > MaxCells)
            return false;
        if (name == QLatin1String("table") && ++tables > MaxTableDepth)
            return false;
        if (IsVoid(name))
            continue;
        if (ClosesItsLike(name) && !open.isEmpty() && open.constLast() == name)
            open.removeLast();
        open.append(name);
        if ((work += open.size()) > MaxNestingWork)
            return false;
    }
    return true;
}

// A detail's text with its line breaks, as HTML that holds nothing but text,
// entities and breaks. One pass that never looks back, since Qt's own reader
// takes seconds over the tables that bring a detail here and a pattern
// search over unclosed tags would take the square of the detail's length.
QString TextOnly(const QString &html)
{
    static const QStringList hidden { QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("title"),
        QStringLiteral("textarea") };
    static const QStringList breaking { QStringLiteral("br"), QStringLiteral("/p"), QStringLiteral("/tr"),
        QStringLiteral("/div"), QStringLiteral("/li"), QStringLiteral("/table"), QStringLiteral("/h1"),
        QStringLiteral("/h2"), QStringLiteral("/h3"), QStringLiteral("/h4"), QStringLiteral("/h5"),
        QStringLiteral("/h6") };
    // Laid out fastest in paragraphs of a few thousand characters: a
    // paragraph each line, or one for all, takes seconds at 4 MiB.
    // Each line costs about 4 µs more: past MaxLines the text runs on.
    constexpr qsizetype ParagraphChars = 4000;
    constexpr int MaxLines = 50'000;
    QString out = QStringLiteral("<p>");
    out.reserve(html.size() + html.size() / 8);
    qsizetype paragraphStart = out.size();
    int lines = 0;
    // A text that never breaks is broken at a space.
    const auto spaced = [&] {
        if (out.size() - paragraphStart > 4 * ParagraphChars) {
            out += QLatin1String("</p><p>");
            paragraphStart = out.size();
        }
    };
    const auto lineBreak = [&] {
        if (++lines > MaxLines) {
            out += QLatin1Char(' ');
            spaced();
        } else if (out.size() - paragraphStart < ParagraphChars) {
            out += QLatin1String("<br>");
        } else {
            out += QLatin1String("</p><p>");
            paragraphStart = out.size();
        }
    };
    // A character of text: marks that turn the direction or hide nothing
    // left out, at most three marks on a letter, and a place to break in
    // every 40 characters without one.
    qsizetype run = 0;
    int marks = 0;
    const auto text = [&](QChar c) {
        if (IsMark(c)) {
            if (c.category() == QChar::Other_Format || ++marks > 3)
                return;
        } else {
            marks = 0;
        }
        if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
        run = c.isSpace() ? 0 : run + 1;
        if (c.isSpace()) {
            spaced();
        } else if (run >= 40) {
            out += QChar(0x200B);
            run = 0;
            spaced();
        }
    };
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html.at(i);
        if (c != QLatin1Char('<')) {
            text(c);
            ++i;
            continue;
        }
        if (QStringView(html).sliced(i).startsWith(QLatin1String("<!--"))) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0)
                break; // the rest is a comment
            out += QLatin1Char(' ');
            i = end + 3;
            continue;
        }
        const qsizetype close = html.indexOf(QLatin1Char('>'), i + 1);
        if (close < 0) {
            // No tag ends after here: the rest is text.
            for (; i < n; ++i)
                text(html.at(i));
            break;
        }
        qsizetype nameEnd = i + 1;
        if (nameEnd < n && html.at(nameEnd) == QLatin1Char('/'))
            ++nameEnd;
        while (nameEnd < close && html.at(nameEnd).isLetterOrNumber())
            ++nameEnd;
        const QString name = html.sliced(i + 1, nameEnd - i - 1).toLower();
        i = close + 1;
        if (hidden.contains(name)) {
            // Up to its end tag, as an HTML reader skips it; unclosed, the rest.
            const qsizetype end = html.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
            const qsizetype after = end < 0 ? -1 : html.indexOf(QLatin1Char('>'), end);
            if (after < 0)
                break;
            i = after + 1;
            out += QLatin1Char(' ');
            spaced();
        } else {
            if (breaking.contains(name)) {
                lineBreak();
            } else {
                out += QLatin1Char(' ');
                spaced();
            }
        }
    }
    return out + QStringLiteral("</p>");
}

} // namespace

PageView::PageView(ViewProfile *, QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    // The HTML engine's default text: a 16-pixel serif, so the detail takes
    // the room in the windows that it takes there.
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(16);
    document()->setDefaultFont(font);
    connect(this, &QTextBrowser::anchorClicked, this, &PageView::clicked);
    auto report = [this] {
        if (!restoring_)
            emit scrolled(scrollPosition());
    };
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, report);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, report);
}

void PageView::setScrollPosition(const QPoint &at)
{
    // Once the document is laid out and the bars know their range.
    restoring_ = true;
    QTimer::singleShot(0, this, [this, at] {
        horizontalScrollBar()->setValue(at.x());
        verticalScrollBar()->setValue(at.y());
        restoring_ = false;
    });
}

QPoint PageView::scrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void PageView::navigate(const QString &page)
{
    page_ = page;
    QString html = PageDetail(page);
    if (!layoutBounded(html))
        html = QStringLiteral("<p><i>(Bu içerik sade metin olarak gösteriliyor.)</i></p>") + TextOnly(html);
    if (PageLink(page))
        html += QStringLiteral(" <a href=\"%1\"><u><font color=blue>Detay için tıklayınız.</font></u></a>").arg(ItemLinkAnchor);
    setHtml(html);
}

QVariant PageView::loadResource(int type, const QUrl &)
{
    // No file, no device, no host: an image is an empty picture of its own,
    // since for a picture the document cannot decode Qt's image handler
    // opens the name itself as a file (a path, /dev/stdin, a share). Other
    // resources are empty; not a null value, which the document would take
    // as leave to read the file itself.
    if (type == QTextDocument::ImageResource) {
        static const QImage none = [] {
            QImage image(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            return image;
        }();
        return none;
    }
    return QVariant(QByteArray());
}

void PageView::clicked(const QUrl &url)
{
    if (url.toString() == ItemLinkAnchor) {
        if (const auto link = PageLink(page_))
            emit openInBrowser(QUrl(*link));
        return;
    }
    if (IsWebUrl(url))
        emit openInBrowser(url);
}

} // namespace pelkora
