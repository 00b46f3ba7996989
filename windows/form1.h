#pragma once
#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;

class QScreen;

namespace pelkora {

class PageView;
class ViewProfile;

// A tooltip that shows text as plain text, however much it looks like markup.
QString PlainToolTip(const QString &text);

// The news window: banner, news list and detail pane.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(ViewProfile *profile);
    ~Form1() override;

    void setupList();
    // Widths the person dragged; a negative one keeps the design's.
    void setColumnWidths(const QList<int> &widths);
    void setRowCount(int rows);
    // The rows below the header, four cells each: the list rewritten in place.
    void setRows(const QList<QStringList> &rows);
    void setCell(int row, int column, const QString &text);
    int currentRow() const;
    void setCurrentRow(int row);
    // Shows the window, centred the first time it appears.
    void showCentred(QScreen *screen);
    // Where the user last moved it: shown there instead of centred.
    void placeAt(const QPoint &topLeft);

    QLabel *Image1;
    QTableWidget *MSFlexGrid1;
    PageView *WebBrowser1;

    // Asked on every close request; false keeps the window.
    std::function<bool()> onCloseRequest;
    std::function<void(int row)> onRowClicked;
    // Moved while shown (by the user or the window manager): the frame's new place.
    std::function<void(const QPoint &)> onMoved;
    // A column's width changed by the person dragging it.
    std::function<void(int column, int width)> onColumnResized;

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool placed_ = false;
    bool keyMoving_ = false; // while the list handles a key press
    bool settingWidths_ = false;
};

} // namespace pelkora
