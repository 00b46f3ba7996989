#include "windows/accessibility.h"

#include "feed/itempage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QWidget>

namespace pelkora {
namespace {

// The news list as a screen reader reads it: a table of the columns that
// hold text (the fourth, empty, only gives the list its width), without
// the row numbers it never shows. Children are numbered as Qt's own table
// numbers them (a row of the model's columns and the hidden row header,
// the header row first), since the list's own events name cells so; the
// ones that are not read are there but invisible and nameless.
class ListAccessible;

class ListCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    ListCell(QTableWidget *view, int row, int column) : view_(view), row_(row), column_(column) { }

    bool isValid() const override { return view_ && row_ < view_->rowCount() && column_ < view_->columnCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override { }

    bool read() const { return row_ >= -1 && column_ >= 0 && column_ < ReadColumns; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !read() || !isValid())
            return {};
        const QTableWidgetItem *item = row_ < 0 ? view_->horizontalHeaderItem(column_) : view_->item(row_, column_);
        return item ? item->data(Qt::AccessibleTextRole).toString() : QString();
    }
    QAccessible::Role role() const override
    {
        if (row_ < 0)
            return QAccessible::ColumnHeader;
        return column_ < 0 ? QAccessible::RowHeader : QAccessible::Cell;
    }
    QRect rect() const override
    {
        if (!isValid() || !read())
            return {};
        QRect r;
        QWidget *on = view_->viewport();
        if (row_ < 0) {
            on = view_->horizontalHeader();
            r = QRect(view_->horizontalHeader()->sectionViewportPosition(column_), 0,
                view_->horizontalHeader()->sectionSize(column_), view_->horizontalHeader()->height());
        } else {
            r = view_->visualRect(view_->model()->index(row_, column_));
        }
        return QRect(on->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid() || !read()) {
            st.invisible = true;
            return st;
        }
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        if (row_ >= 0 && !shown.intersects(rect()))
            st.invisible = true;
        if (row_ >= 0) {
            st.selectable = true;
            st.selected = isSelected();
            st.focusable = true;
            st.focused = view_->hasFocus() && view_->currentRow() == row_ && view_->currentColumn() == column_;
        }
        return st;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && row_ >= 0 && view_->selectionModel()
            && view_->selectionModel()->isSelected(view_->model()->index(row_, column_));
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    static constexpr int ReadColumns = 3;

private:
    QPointer<QTableWidget> view_;
    int row_; // -1: the header row
    int column_; // -1: the row header
};

class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListAccessible(QTableWidget *view) : QAccessibleWidget(view, QAccessible::Table) { }
    ~ListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
    }
    QTableWidget *view() const { return static_cast<QTableWidget *>(widget()); }

    // Qt's numbering: (header row + rows) x (row header + model columns).
    int width() const { return view()->columnCount() + 1; }
    QAccessibleInterface *cell(int row, int column) const
    {
        const int index = (row + 1) * width() + column + 1;
        if (const auto it = cells_.constFind(index); it != cells_.constEnd())
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(*it))
                return known;
        auto *made = new ListCell(view(), row, column);
        cells_.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int childCount() const override { return (view()->rowCount() + 1) * width(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return cell(index / width() - 1, index % width() - 1);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QAccessibleTableCellInterface *c
            = child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
        return c ? (c->rowIndex() + 1) * width() + c->columnIndex() + 1 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() && index.column() < ListCell::ReadColumns ? cell(index.row(), index.column()) : nullptr;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The table a reader walks: the columns of text only.
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return cell(row, column);
    }
    int columnCount() const override { return std::min(ListCell::ReadColumns, view()->columnCount()); }
    int rowCount() const override { return view()->rowCount(); }
    QString columnDescription(int column) const override
    {
        const QTableWidgetItem *item = view()->horizontalHeaderItem(column);
        return item ? item->data(Qt::AccessibleTextRole).toString() : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> out;
        if (view()->selectionModel())
            for (const QModelIndex &i : view()->selectionModel()->selectedIndexes())
                if (i.column() < columnCount())
                    out << cell(i.row(), i.column());
        return out;
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> out;
        if (view()->selectionModel())
            for (const QModelIndex &i : view()->selectionModel()->selectedRows())
                out << i.row();
        return out;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, QModelIndex());
    }
    bool selectRow(int row) override
    {
        view()->selectRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Cells read the list as it is now: nothing to redo.
    void modelChange(QAccessibleTableModelChangeEvent *) override { }

private:
    mutable QHash<int, QAccessible::Id> cells_;
};

QList<QAccessibleInterface *> ListCell::columnHeaderCells() const
{
    auto *table = dynamic_cast<ListAccessible *>(parent());
    if (!table || row_ < 0 || !read())
        return {};
    return { table->cell(-1, column_) };
}

QAccessibleInterface *WindowRoles(const QString &className, QObject *object)
{
    // Asked for every class of every object, some still being made or
    // unmade: nothing of the object is touched unless it is one of these.
    QAccessible::Role role;
    // The news list is asked for as it is built, before it has its name:
    // known by its window (whose constructor runs, so its class is known).
    if (className == QLatin1String("QTableWidget") && object && object->parent()
        && qstrcmp(object->parent()->metaObject()->className(), "pelkora::Form1") == 0)
        return new ListAccessible(static_cast<QTableWidget *>(object));
    if (className == QLatin1String("pelkora::Form1"))
        role = QAccessible::Window;
    else if (className == QLatin1String("pelkora::Form2"))
        role = QAccessible::Notification;
    else if (className == QLatin1String("pelkora::FrmAbout"))
        role = QAccessible::Dialog;
    else
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), role);
}

// A detail is read this far for the announcement: enough for any sentence
// or two, and never a whole long detail's parse.
constexpr qsizetype ReadHtml = 8192;
constexpr qsizetype SaidChars = 300;

} // namespace

void InstallWindowRoles()
{
    static bool installed = false;
    if (!std::exchange(installed, true))
        QAccessible::installFactory(WindowRoles);
}

QString AlertText(const QString &page)
{
    // Qt's HTML reader turns markup into text; it loads nothing while the
    // text is only read, not laid out.
    QString text = QTextDocumentFragment::fromHtml(PageDetail(page).left(ReadHtml)).toPlainText().simplified();
    if (text.size() > SaidChars)
        text = text.left(SaidChars) + QChar(0x2026);
    return text;
}

void AnnounceAlert(QWidget *popup)
{
    QAccessibleEvent alert(popup, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace pelkora
