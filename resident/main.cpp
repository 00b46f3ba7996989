#include "buildconfig.h"
#include "common/session.h"
#include "feed/documentpaths.h"
#include "resident/childwindowprocess.h"
#include "resident/residentshell.h"
#include "resident/singleinstance.h"
#include "resident/helperprograms.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QMenu>

#include <cstdio>
#include <optional>

namespace {

// --quit: the running copy, if any, ends whole; this waits for it.
int quitRunningCopy()
{
    int argc = 1;
    char name[] = "pelkora";
    char *argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    pelkora::SingleInstance instance;
    qint64 pid = 0;
    if (!instance.handOver(pelkora::SingleInstance::Request::Quit, &pid))
        return 3; // no copy runs in this session
    if (pelkora::SingleInstance::WaitForEnd(pid, 15000))
        return 0;
    std::fprintf(stderr, "pelkora: the running copy did not end within 15 s\n");
    return 1;
}

// The facts a user asks of an installed program, without a display; nothing
// when the program is to run. A session manager's "-session ID" (from a
// session saved before this program stopped registering) is taken and
// ignored.
std::optional<int> commandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions); // "-session ID"
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption session(QStringLiteral("session"), QString(), QStringLiteral("id"));
    const QCommandLineOption quit(QStringLiteral("quit"));
    parser.addOptions({ version, help, session, quit });
    const bool parsed = parser.parse(arguments) && parser.positionalArguments().isEmpty();
    using namespace pelkora::build;
    if (parsed && parser.isSet(version)) {
        std::printf("pelkora %d.%d.%d\n", VersionMajor, VersionMinor, VersionRevision);
        return 0;
    }
    if (parsed && parser.isSet(quit))
        return quitRunningCopy();
    if (parsed && !parser.isSet(help))
        return std::nullopt;
    std::FILE *out = parsed ? stdout : stderr;
    if (!parsed) {
        const QStringList unknown = parser.unknownOptionNames() + parser.positionalArguments();
        std::fprintf(stderr, "pelkora: unknown option %s\n",
            qPrintable(unknown.isEmpty() ? arguments.value(1) : unknown.constFirst()));
    }
    std::fprintf(out,
        "usage: pelkora [--version | --help | --quit]\n"
        "Shows %s's announcements from the notification area and alerts when there is news.\n"
        "Started without options it runs (one copy per desktop session: a second start shows\n"
        "the running copy's news window and ends). It reads no configuration; this build reads\n"
        "  feed        %s%s and %s (every 5 minutes)\n"
        "  home page   %s (the tray menu's TAMRIK)\n"
        "Close the news window (Alt+F4 or the window manager's close) to hide it; the tray\n"
        "icon brings it back, the tray menu's Kapat ends the program. --quit ends the running\n"
        "copy of this session, an open about box too, and waits until it has ended (an\n"
        "installer's step).\n"
        "Exit status: 0 when ended from the tray menu, handed over to the running copy, or\n"
        "after --quit once the running copy has ended; 1 when it did not end within 15 s;\n"
        "2 for an unknown option; 3 after --quit when no copy was running; 4 when a copy runs\n"
        "in this session but does not answer.\n",
        "Tamrik", FeedBaseUrl, pelkora::NewsDocumentPath, pelkora::StatusDocumentPath, HomePageUrl);
    return parsed ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto status = commandLine(argc, argv))
        return *status;
    pelkora::PrepareSession(true);
#ifdef Q_OS_WIN
    // The tray menu as Windows' own menu: it takes the foreground with the
    // click and keeps it while open, where Qt's drawn menu closes as soon as
    // another window is brought forward. For this process only: the window
    // process it starts chooses its own platform options.
    const bool nativeMenus = !qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (nativeMenus)
        qputenv("QT_QPA_PLATFORM", "windows:menus=native");
#endif
    QApplication app(argc, argv);
#ifdef Q_OS_WIN
    if (nativeMenus)
        qunsetenv("QT_QPA_PLATFORM");
#endif
    QGuiApplication::setDesktopFileName(QString::fromLatin1(pelkora::DesktopFileName));
    QApplication::setApplicationName(QString::fromLatin1(pelkora::build::AppTitle));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(pelkora::build::VersionMajor)
                                            .arg(pelkora::build::VersionMinor)
                                            .arg(pelkora::build::VersionRevision));
    // No window icon: this program shows no window of its own (the tray's
    // pictures are its own), and the window program sets its own.
    // Hiding or closing windows never ends the program; only the exit command does.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start in the same session brings the running copy forward and ends.
    pelkora::SingleInstance instance;
    switch (instance.claim()) {
    case pelkora::SingleInstance::Claim::HandedOver:
        return 0;
    case pelkora::SingleInstance::Claim::NotAnswering:
        // A second full copy beside it would mean two icons and two alerts.
        std::fprintf(stderr,
            "pelkora: a copy already runs in this session but does not answer (is it stopped?); it is left "
            "alone, and this one ends\n");
        return 4;
    case pelkora::SingleInstance::Claim::Running:
        break;
    }

    // The windows and their HTML engine live in a process of their own,
    // running only while one of them shows.
    const QString windowProgram = pelkora::WindowProgram();
    pelkora::ResidentShell shell(
        { QString::fromLatin1(pelkora::build::FeedBaseUrl), QUrl(QString::fromLatin1(pelkora::build::HomePageUrl)), {},
            pelkora::HttpFetcher::ProgramWait },
        [windowProgram] {
            return std::make_unique<pelkora::link::ChildWindowProcess>(
                windowProgram, QString::fromLatin1(pelkora::build::FeedBaseUrl));
        });
    QObject::connect(&shell, &pelkora::ResidentShell::ended, &app, &QCoreApplication::quit);
    QObject::connect(
        &instance, &pelkora::SingleInstance::openRequested, &shell, [&shell] { shell.controller().Ac_Click(); });
    QAction *kapat = shell.menu()->findChild<QAction *>(QStringLiteral("Kapat"));
    QObject::connect(kapat, &QAction::triggered, &instance, &pelkora::SingleInstance::close);
    QObject::connect(&instance, &pelkora::SingleInstance::quitRequested, &shell, [&instance, &shell] {
        instance.close();
        shell.endWhole();
    });
    shell.start();
    return app.exec();
}
