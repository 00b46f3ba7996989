#include "windows/textpageview.h"

#include "feed/itempage.h"

#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTimer>

namespace pelkora {
namespace {

// The view's own address for "Detay için tıklayınız.": no page can name it
// with an effect, since only the item's own link goes out for it.
const QString ItemLinkAnchor = QStringLiteral("pelkora-item:");

// Qt's rich text lays tables out in time that grows steeply with their
// nesting and size: past these a detail is shown as its text alone, so that
// any detail paints at once.
constexpr int MaxTableDepth = 6;
constexpr int MaxCells = 4000;

bool layoutBounded(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)(table|td|th)\\b"), QRegularExpression::CaseInsensitiveOption);
    int depth = 0, deepest = 0, cells = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const bool close = !m.capturedView(1).isEmpty();
        if (m.capturedView(2).compare(QLatin1String("table"), Qt::CaseInsensitive) == 0) {
            depth = close ? std::max(depth - 1, 0) : depth + 1;
            deepest = std::max(deepest, depth);
        } else if (!close) {
            ++cells;
        }
        if (deepest > MaxTableDepth || cells > MaxCells)
            return false;
    }
    return true;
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
        html = QStringLiteral("<p><i>(Bu içerik sade metin olarak gösteriliyor.)</i></p><p>")
            + QTextDocumentFragment::fromHtml(html).toPlainText().toHtmlEscaped() + QStringLiteral("</p>");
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
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        emit openInBrowser(url);
}

} // namespace pelkora
