#include "windows/textpageview.h"

#include "feed/itempage.h"

#include <QFont>
#include <QScrollBar>
#include <QTimer>

namespace pelkora {
namespace {

// The view's own address for "Detay için tıklayınız.": no page can name it
// with an effect, since only the item's own link goes out for it.
const QString ItemLinkAnchor = QStringLiteral("pelkora-item:");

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
    if (PageLink(page))
        html += QStringLiteral(" <a href=\"%1\"><u><font color=blue>Detay için tıklayınız.</font></u></a>").arg(ItemLinkAnchor);
    setHtml(html);
}

QVariant PageView::loadResource(int, const QUrl &)
{
    // No file, no host: the detail's images stay empty. Not a null value,
    // which the document would take as leave to read the file itself.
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
