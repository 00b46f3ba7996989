// pelkora-windows: the news window, the popup and the about box, started by
// the resident program while one of them shows. Not for starting by hand.
#include "buildconfig.h"
#include "common/art.h"
#include "common/session.h"
#include "windows/processsetup.h"
#include "windows/windowhost.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    pelkora::PrepareProcess();
    pelkora::PrepareSession(false);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(pelkora::DesktopFileName));
    QApplication::setApplicationName(QString::fromLatin1(pelkora::build::AppTitle));
    QApplication::setWindowIcon(pelkora::ArtIcon(QStringLiteral("app")));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3 || args.at(1) != QLatin1String("--link")) {
        std::fprintf(stderr, "pelkora-windows is started by pelkora, not by hand\n");
        return 2;
    }
    pelkora::WindowHost host(args.at(2));
    QObject::connect(&host, &pelkora::WindowHost::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
