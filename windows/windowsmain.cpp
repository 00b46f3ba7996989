// pelkora-windows: the news window, the popup and the about box, started by
// the resident program while one of them shows. Not for starting by hand.
#include "buildconfig.h"
#include "common/art.h"
#include "common/session.h"
#include "windows/processsetup.h"
#include "windows/windowhost.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // pelkora-windows --link NAME [--feed ORIGIN]: the engine is set up for
    // the feed server before the application exists.
    const bool linked = (argc == 3 || (argc == 5 && std::strcmp(argv[3], "--feed") == 0))
        && std::strcmp(argv[1], "--link") == 0;
    pelkora::PrepareProcess(linked && argc == 5 ? QUrl(QString::fromLocal8Bit(argv[4])) : QUrl());
    pelkora::PrepareSession(false);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(pelkora::DesktopFileName));
    QApplication::setApplicationName(QString::fromLatin1(pelkora::build::AppTitle));
    QApplication::setWindowIcon(pelkora::ArtIcon(QStringLiteral("app")));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!linked) {
        std::fprintf(stderr, "pelkora-windows is started by pelkora, not by hand\n");
        return 2;
    }
    pelkora::WindowHost host(QApplication::arguments().at(2));
    QObject::connect(&host, &pelkora::WindowHost::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
