#pragma once
// What the benchmark's subcommands share: the program as it runs, the
// generated documents, the process tree's memory and CPU, small statistics.
#include "resident/residentshell.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace pelkora::bench {

// The real program: the resident part here, the window program as its child.
std::unique_ptr<ResidentShell> program(ShellOptions options);

// Whether the popup is on screen: shown by the program and exposed by the window process.
struct PopupWatch {
    explicit PopupWatch(ResidentShell &shell) : shell_(shell)
    {
        QObject::connect(&shell, &ResidentShell::windowExposed, [this](int w) {
            if (w == int(link::Window::Popup))
                exposed_ = true;
        });
    }
    bool shows() const { return exposed_ && shell_.popupVisible(); }
    void close()
    {
        exposed_ = false;
        shell_.closePopup();
    }

private:
    ResidentShell &shell_;
    bool exposed_ = false;
};

// A news document of that many items, as a publisher writes one.
QByteArray generate(int items);

// CPU seconds and RSS of this process and all its descendants.
struct TreeUsage {
    double cpuSeconds = 0;
    double rssMiB = 0;
    std::map<pid_t, double> rssByPid;
    std::map<pid_t, double> cpuByPid;
    // For this process's tree: what its children that have ended used
    // (the fetch program, gone before the tree is read again).
    double endedChildrenSeconds = 0;
};

TreeUsage treeUsage(pid_t root);
std::vector<pid_t> treePids(pid_t root);

// Memory of a process tree: the sum of the processes' PSS, and "own", every
// physical page any of them maps counted once (from pagemap; needs root),
// which other programs sharing the same libraries do not blur.
struct TreeMemory {
    double pssMiB = 0;
    double ownMiB = -1;
    int processes = 0;
};

TreeMemory treeMemory(pid_t root);
void printMemory(const char *what, const TreeMemory &m);

// The tray icon's own window, once docked.
QWidget *trayWindow();
double median(std::vector<double> v);

// The demo feed server, run by the caller as a separate process so that its
// threads do not count as the program's, serving a news file of ours: each
// rewrite of the file raises its change counter.
struct ExternalFeed {
    QString base;
    QString newsFile;
    int version = 0;
    bool bump()
    {
        QFile f(newsFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(generate(5) + "<!-- " + QByteArray::number(++version) + " -->\n");
        return true;
    }
};

// The subcommands.
int benchRead();
int benchResolver();
int benchFetchWait(const ExternalFeed &feed);
int benchAlerts(ExternalFeed &feed, int count);
int showAlert(const QString &base, int seconds, bool about);
int benchTrayClick(const QString &base);
int benchPopupMemory(ExternalFeed &feed);

} // namespace pelkora::bench
