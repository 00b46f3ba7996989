#pragma once
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

namespace pelkora {

class PageView;
class ViewProfile;

// Where the alert popup goes: right edge on the screen's right edge, bottom
// edge 500 twips above the screen's bottom edge (the whole screen counts).
QPoint PopupPosition(const QRect &screen, const QSize &outer);

// The alert popup "Haber Var !". Hidden when closed, not deleted: the HTML
// engine keeps a little of every view made and dropped, and a popup comes
// with every alert all day; its owner empties the view.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(ViewProfile *profile);
    // Before it is shown: in the bottom right corner, or with its frame
    // where the person had moved it.
    void place(QScreen *screen, const std::optional<QPoint> &frameTopLeft = std::nullopt);

    PageView *WebBrowser1;
    // Runs once per showing, when the popup closes for whatever reason.
    std::function<void()> onUnload;
    // Moved while shown: its frame's new place.
    std::function<void(const QPoint &)> onMoved;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    bool unloaded_ = false;
};

} // namespace pelkora
