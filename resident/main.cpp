#include "buildconfig.h"
#include "common/art.h"
#include "common/session.h"
#include "resident/desktopshell.h"
#include "resident/singleinstance.h"
#include "resident/windowprogram.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <cstdio>
#include <cstring>

namespace {

// The facts a user asks of an installed program, without a display.
int commandLine(const char *arg)
{
    using namespace pelkora::build;
    if (std::strcmp(arg, "--version") == 0) {
        std::printf("pelkora %d.%d.%d\n", VersionMajor, VersionMinor, VersionRevision);
        return 0;
    }
    const bool help = std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
    std::FILE *out = help ? stdout : stderr;
    if (!help)
        std::fprintf(stderr, "pelkora: unknown option %s\n", arg);
    std::fprintf(out,
        "usage: pelkora [--version | --help]\n"
        "Shows %s's announcements from the notification area and alerts when there is news.\n"
        "Started without options it runs (one copy per desktop session: a second start shows\n"
        "the running copy's news window and ends). It reads no configuration; this build reads\n"
        "  feed        %s/pelkora/haberyeni.xml and haberstatus.xml (every 5 minutes)\n"
        "  home page   %s (the tray menu's TAMRIK)\n"
        "Close the news window (Alt+F4 or the window manager's close) to hide it; the tray\n"
        "icon brings it back, the tray menu's Kapat ends the program.\n"
        "Exit status: 0 when ended from the tray menu or handed over to the running copy,\n"
        "2 for an unknown option.\n",
        "Tamrik", FeedBaseUrl, HomePageUrl);
    return help ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    // A session manager's "-session ID" (from a session saved before this
    // program stopped registering) is taken and ignored.
    int first = 1;
    if (argc > first + 1 && std::strcmp(argv[first], "-session") == 0)
        first += 2;
    if (argc > first)
        return commandLine(argv[first]);
    pelkora::PrepareSession(true);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(pelkora::DesktopFileName));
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
    const QString windowProgram = pelkora::WindowProgram();
    pelkora::DesktopShell shell(
        { QString::fromLatin1(pelkora::build::FeedBaseUrl), QUrl(QString::fromLatin1(pelkora::build::HomePageUrl)), {},
            pelkora::HttpFetcher::ProgramWait },
        [windowProgram] { return std::make_unique<pelkora::link::ChildWindowProcess>(windowProgram); });
    QObject::connect(&shell, &pelkora::DesktopShell::ended, &app, &QCoreApplication::quit);
    QObject::connect(
        &instance, &pelkora::SingleInstance::openRequested, &shell, [&shell] { shell.controller().Ac_Click(); });
    QObject::connect(shell.menu()->findChild<QAction *>(QStringLiteral("Kapat")), &QAction::triggered, &instance, &pelkora::SingleInstance::close);
    shell.start();
    return app.exec();
}
