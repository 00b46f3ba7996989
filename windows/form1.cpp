#include "windows/form1.h"

#include "common/art.h"
#include "feed/plaintext.h"
#include "link/message.h"
#include "windows/placement.h"
#include "windows/pageview.h"
#include "windows/twips.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMoveEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pelkora {
namespace {

// The list's face: "MS Sans Serif" at 8.25 points. On Windows that name is
// a bitmap font, which the font engine cannot draw (every cell came out
// empty): the TrueType faces Windows itself puts in its place, the first
// one this system has (under Wine, the Linux system's own sans faces). Its
// fallbacks there are outline faces only: a colour emoji font of bitmaps
// is drawn unscaled by the engine, and a glyph ten rows high pushed the
// row's text out of its cell.
QFont GridFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
#ifdef Q_OS_WIN
    // The first of these that exists.
    font.setFamilies({ QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"), QStringLiteral("Segoe UI"),
        QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    font.setStyleStrategy(QFont::ForceOutline);
#endif
    font.setPointSizeF(8.25);
    return font;
}

double Luminance(const QColor &c)
{
    auto channel = [](double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The chosen row in the palette's colours, its background darkened (or
// lightened) until its text stands out (7:1, so that even the thin
// strokes of small text, drawn lighter, keep 4.5:1): Fusion's own
// blue under white is 3.3:1.
void MakeHighlightReadable(QPalette &pal)
{
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        QColor back = pal.color(group, QPalette::Highlight);
        const QColor text = pal.color(group, QPalette::HighlightedText);
        const bool lightText = Luminance(text) > 0.5;
        for (int step = 0; step < 30 && Contrast(back, text) < 7; ++step)
            back = lightText ? back.darker(108) : back.lighter(108);
        pal.setColor(group, QPalette::Highlight, back);
    }
}

} // namespace

QString PlainToolTip(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    // Tooltips guess rich text; feed text is always shown as the characters it is.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

Form1::Form1(ViewProfile *profile) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("PELKORA"));
    setFixedSize(px(6930), px(4065));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(ArtPixmap(QStringLiteral("banner.png")));
    Image1->setScaledContents(true);
    Image1->setGeometry(0, 0, px(7000), px(1125));
    Image1->setAccessibleName(QStringLiteral("PELKORA, TAMRIK Duyuru Servisi")); // what the banner shows

    MSFlexGrid1 = new QTableWidget(1, 1, this);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    MSFlexGrid1->setAccessibleName(QStringLiteral("Duyurular"));
    MSFlexGrid1->setGeometry(0, px(1080), px(6900), px(1215));
    MSFlexGrid1->verticalHeader()->hide();
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    MSFlexGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the list for the page, as it leaves any control; the
    // arrows move in the list.
    MSFlexGrid1->setTabKeyNavigation(false);
    MSFlexGrid1->setWordWrap(false);
    MSFlexGrid1->setTextElideMode(Qt::ElideNone);
    MSFlexGrid1->horizontalHeader()->setHighlightSections(false);
    MSFlexGrid1->horizontalHeader()->setSectionsClickable(true);
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(px(240));
    MSFlexGrid1->setFont(GridFont());
    QPalette pal = MSFlexGrid1->palette();
    // The design's pale cream, and the dark text it was drawn with: the
    // palette's own text would vanish on it in a dark theme.
    pal.setColor(QPalette::Base, QColor(255, 254, 230));
    pal.setColor(QPalette::Text, Qt::black);
    MakeHighlightReadable(pal);
    MSFlexGrid1->setPalette(pal);
    connect(MSFlexGrid1, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (onRowClicked)
            onRowClicked(link::GridRow(row));
    });
    connect(MSFlexGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int) {
        if (onRowClicked)
            onRowClicked(0);
    });
    connect(MSFlexGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Only the person's drag is told, not the program's own widths.
        if (!settingWidths_ && onColumnResized)
            onColumnResized(column, width);
    });
    // A row chosen with the keyboard is chosen as a click chooses it: the
    // pane follows. Only the keys' moves count, not the program's own.
    MSFlexGrid1->installEventFilter(this);
    connect(MSFlexGrid1, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow) {
        if (keyMoving_ && row != previousRow && row >= 0 && onRowClicked)
            onRowClicked(link::GridRow(row));
    });

    WebBrowser1 = new PageView(profile, this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(0, px(2280), px(6900), px(1725));
    setTabOrder(MSFlexGrid1, WebBrowser1);

    setWindowIcon(ArtIcon(Icon::ICON1));
    MarkNativeWindows(this, WindowKind::Main);
}

Form1::~Form1() = default;

void Form1::setupList()
{
    const QScopedValueRollback quiet(settingWidths_, true);
    MSFlexGrid1->setColumnCount(link::NewsColumns);
    const QStringList labels { QStringLiteral("Konu Başlık"), QStringLiteral("  Bölüm"), QStringLiteral("      Tarih"),
        QString() };
    MSFlexGrid1->setHorizontalHeaderLabels(labels);
    // The spaces place the names on screen; a screen reader reads the names.
    for (int c = 0; c < labels.size(); ++c)
        MSFlexGrid1->horizontalHeaderItem(c)->setData(Qt::AccessibleTextRole, labels[c].trimmed());
    MSFlexGrid1->setColumnWidth(0, px(4850));
    MSFlexGrid1->setColumnWidth(1, px(800));
    MSFlexGrid1->setColumnWidth(2, px(1000));
    MSFlexGrid1->setColumnWidth(3, px(10000));
    MSFlexGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void Form1::setColumnWidths(const QList<int> &widths)
{
    const QScopedValueRollback quiet(settingWidths_, true);
    for (int c = 0; c < widths.size() && c < MSFlexGrid1->columnCount(); ++c)
        if (widths[c] >= 0)
            MSFlexGrid1->setColumnWidth(c, widths[c]);
}

void Form1::setRowCount(int rows)
{
    // Rows are rewritten in place, as a grid does: the current row, the
    // selection and the scroll position stay while they still exist, and a
    // current row past the new end falls back to the last row.
    const int current = MSFlexGrid1->currentRow();
    const int count = std::max(rows - 1, 0);
    MSFlexGrid1->setRowCount(count);
    if (current >= count && count > 0)
        MSFlexGrid1->setCurrentCell(count - 1, 0);
}

void Form1::setRows(const QList<QStringList> &rows)
{
    setRowCount(static_cast<int>(rows.size()) + 1);
    {
        // The view repaints once afterwards; a change signal per cell would
        // cost it a rectangle each for nothing (rows have a fixed height).
        const QSignalBlocker quiet(MSFlexGrid1->model());
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                setCell(link::GridRow(r), c, rows[r][c]);
    }
    MSFlexGrid1->viewport()->update();
}

namespace {

// A cell of feed text: its tooltip, the same text as plain text, made only
// when a tooltip is asked for, so a long list costs one string per cell.
class FeedCell : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    QVariant data(int role) const override
    {
        if (role == Qt::ToolTipRole)
            return PlainToolTip(text());
        if (role == Qt::AccessibleTextRole) // read without the marks that isolate it on screen
            return QString(text()).remove(QChar(0x2068)).remove(QChar(0x2069));
        return QTableWidgetItem::data(role);
    }
    QTableWidgetItem *clone() const override { return new FeedCell(*this); }
};

} // namespace

void Form1::setCell(int row, int column, const QString &text)
{
    if (row < 1)
        return;
    // Feed text: its controls reorder nothing around it.
    const QString shown = IsolatedText(text);
    if (QTableWidgetItem *item = MSFlexGrid1->item(link::TableRow(row), column))
        item->setText(shown);
    else if (!shown.isEmpty()) // an empty cell needs no item
        MSFlexGrid1->setItem(link::TableRow(row), column, new FeedCell(shown)); // one change for the list, not two
}

int Form1::currentRow() const
{
    return link::GridRow(MSFlexGrid1->currentRow());
}

void Form1::setCurrentRow(int row)
{
    if (row >= 1 && link::TableRow(row) < MSFlexGrid1->rowCount()) {
        MSFlexGrid1->setCurrentCell(link::TableRow(row), 0);
        // In view, as a grid brings its current row when it is set, also when
        // it was current already.
        MSFlexGrid1->scrollToItem(MSFlexGrid1->item(link::TableRow(row), 0));
    }
}

void Form1::placeAt(const QPoint &topLeft)
{
    placed_ = true;
    move(topLeft);
}

void Form1::showCentred(QScreen *screen)
{
    if (!placed_) {
        placed_ = true;
        MoveCentred(this, screen);
    }
    show();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MSFlexGrid1 && event->type() == QEvent::KeyPress) {
        // The list handles the key right after this; the flag covers that.
        keyMoving_ = true;
        QTimer::singleShot(0, this, [this] { keyMoving_ = false; });
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (isVisible() && onMoved)
        onMoved(pos());
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (onCloseRequest && !onCloseRequest())
        event->ignore();
    else
        event->accept();
}

} // namespace pelkora
