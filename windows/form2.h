#pragma once
#include <QWidget>

#include <functional>

namespace pelkora {

class PageView;
class ViewProfile;

// Where the alert popup goes: right edge on the screen's right edge, bottom
// edge 500 twips above the screen's bottom edge (the whole screen counts).
QPoint PopupPosition(const QRect &screen, const QSize &outer);

// The alert popup "Haber Var !". Deleted when closed, HTML view and all.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(ViewProfile *profile);
    void place();

    PageView *WebBrowser1;
    // Runs once, when the popup closes for whatever reason.
    std::function<void()> onUnload;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool unloaded_ = false;
};

} // namespace pelkora
