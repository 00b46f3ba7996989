// The floor the window program's memory is measured against: one bare
// QWebEngineView with the item pages' profile and settings, showing a
// page of the same size as the news window's, nothing else.
#include "windows/pageview.h"
#include "windows/processsetup.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>

int main(int argc, char **argv)
{
    pelkora::PrepareProcess({}); // loads nothing from anywhere
    QApplication app(argc, argv);
    pelkora::ViewProfile *profile = pelkora::CreateViewProfile(&app);
    QWebEngineView view;
    view.setPage(new QWebEnginePage(profile, &view));
    view.setHtml(QStringLiteral("<b>Duyuru</b><p>Ayrıntı için tıklayınız.</p>"));
    view.resize(462, 271);
    view.show();
    return app.exec();
}
