#pragma once
#include <QWidget>

class QLabel;

namespace pelkora {

// The about box: title, version line from the build, emblem and notice.
class FrmAbout : public QWidget {
    Q_OBJECT
public:
    FrmAbout();
    // Before it is shown: centred on its screen, frame included.
    void placeCentred();
    QLabel *picIcon;
    QLabel *lblDescription;
    QLabel *lblTitle;
    QLabel *lblVersion;
};

QString VersionLine();

} // namespace pelkora
