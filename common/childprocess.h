#pragma once
// Header only: the fetcher, which links no GUI, uses it too.
#include <QProcess>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace pelkora {

// A child program that is killed with this process, however this one ends
// (on Linux the parent-death signal; Windows has its job object for that).
inline void DieWithThisProcess(QProcess &process)
{
#ifdef Q_OS_LINUX
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // this process ended before the signal was asked for
            _exit(1);
    });
#else
    (void)process;
#endif
}

} // namespace pelkora
