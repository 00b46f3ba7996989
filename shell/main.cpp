#include "art.h"
#include "buildconfig.h"
#include "desktopshell.h"
#include "singleinstance.h"

#include <QAction>
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(pelkora::build::AppTitle));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(pelkora::build::VersionMajor)
                                            .arg(pelkora::build::VersionMinor)
                                            .arg(pelkora::build::VersionRevision));
    QApplication::setWindowIcon(pelkora::ArtIcon(QStringLiteral("app")));
    // Hiding or closing windows never ends the program; only the exit command does.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start in the same session brings the running copy forward and ends.
    pelkora::SingleInstance instance;
    if (instance.handOver())
        return 0;
    instance.listen();

    // The windows and their HTML engine live in a process of their own,
    // running only while one of them shows.
    const QString windowProgram = pelkora::link::WindowProgram();
    pelkora::DesktopShell shell({ QString::fromLatin1(pelkora::build::FeedBaseUrl),
                                    QUrl(QString::fromLatin1(pelkora::build::HomePageUrl)), {},
                                    pelkora::HttpFetcher::ProgramWait },
        [windowProgram] { return std::make_unique<pelkora::link::ChildWindowProcess>(windowProgram); });
    QObject::connect(&shell, &pelkora::DesktopShell::ended, &app, &QCoreApplication::quit);
    QObject::connect(
        &instance, &pelkora::SingleInstance::openRequested, &shell, [&shell] { shell.controller().Ac_Click(); });
    QObject::connect(shell.Kapat, &QAction::triggered, &instance, &pelkora::SingleInstance::close);
    shell.start();
    return app.exec();
}
