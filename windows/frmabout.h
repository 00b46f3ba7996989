#pragma once
#include <QWidget>

#include <functional>

class QLabel;

class QScreen;

namespace pelkora {

// The about box: title, version line from the build, emblem and notice.
class FrmAbout : public QWidget {
    Q_OBJECT
public:
    FrmAbout();
    // Before it is shown: centred on its screen, frame included, or with its
    // frame where the person had moved it.
    void placeCentred(QScreen *screen);
    void placeAt(const QPoint &frameTopLeft);
    QLabel *picIcon;
    QLabel *lblDescription;
    QLabel *lblTitle;
    QLabel *lblVersion;
    // Moved while shown: its frame's new place.
    std::function<void(const QPoint &)> onMoved;
    // Runs once, when it closes (it deletes itself a little later).
    std::function<void()> onClosed;

protected:
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

QString VersionLine();

} // namespace pelkora
