#include "buildconfig.h"
#include "desktopshell.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char **argv)
{
    // The program writes nothing to disk, the HTML engine's shader cache included.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    // The HTML engine will not start as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --disable-component-update");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(pelkora::build::AppTitle));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(pelkora::build::VersionMajor)
                                            .arg(pelkora::build::VersionMinor)
                                            .arg(pelkora::build::VersionRevision));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/art/app.ico")));
    // Hiding or closing windows never ends the program; only the exit command does.
    QApplication::setQuitOnLastWindowClosed(false);

    pelkora::DesktopShell shell({ QString::fromLatin1(pelkora::build::FeedBaseUrl),
        QUrl(QString::fromLatin1(pelkora::build::HomePageUrl)), {}, pelkora::HttpFetcher::ProgramWait });
    QObject::connect(&shell, &pelkora::DesktopShell::ended, &app, &QCoreApplication::quit);
    shell.start();
    return app.exec();
}
