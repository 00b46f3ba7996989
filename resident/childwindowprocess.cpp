/*
 * Runs the window program as a QProcess and tells its owner through finished() when it has ended
 * or could not start. The constructor makes the connections first, so that a failure during
 * start() is already heard. The other methods question or kill that same QProcess.
 */
#include "resident/childwindowprocess.h"

#include "common/childprocess.h"
#include "resident/processstat.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace pelkora::link {
namespace {

#ifdef Q_OS_WIN
// Every window process goes into one job that ends its processes when its
// last handle closes, which is when this process ends, however it ends.
// Processes they start later (the HTML engine's) go into the job with them.
void JoinEndingJob(qint64 pid)
{
    // Made once, on the first call, and deliberately held open: closing the handle is what ends
    // the window processes. A job that cannot take the limit is dropped, and later calls then
    // return at once.
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (j && !SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(j);
            j = nullptr;
        }
        return j;
    }();
    if (!job || pid <= 0)
        return;
    if (HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        if (!AssignProcessToJobObject(job, process))
            qWarning("pelkora: the window process may outlive this one (no job: error %lu)", GetLastError());
        CloseHandle(process);
    }
}
#endif

} // namespace

ChildWindowProcess::ChildWindowProcess(QString program, QString feedOrigin)
    : program_(std::move(program)), feedOrigin_(std::move(feedOrigin))
{
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.setInputChannelMode(QProcess::ForwardedInputChannel);
    DieWithThisProcess(process_);
    connect(&process_, &QProcess::finished, this, &WindowProcess::finished);
    // QProcess sends no finished() for a program that never started, so it is emitted here. A
    // crash does bring QProcess's own, and passing that on here too would report one end twice.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart_ = true;
            qWarning("pelkora: cannot start %s: %s", qPrintable(program_), qPrintable(process_.errorString()));
            emit finished();
        }
    });
}

ChildWindowProcess::~ChildWindowProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        // Cut off first, so that waiting below cannot emit finished() from an object being
        // destroyed. The process gets a second to end by itself before it is killed.
        process_.disconnect(this);
        if (!process_.waitForFinished(1000)) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }
}

bool ChildWindowProcess::start(const QString &socketName)
{
    process_.start(program_, { QStringLiteral("--link"), socketName, QStringLiteral("--feed"), feedOrigin_ });
#ifdef Q_OS_WIN
    // After a failed start the id is 0, which JoinEndingJob ignores.
    JoinEndingJob(process_.processId());
#endif
    return process_.state() != QProcess::NotRunning;
}

qint64 ChildWindowProcess::pid() const
{
    return process_.processId();
}

void ChildWindowProcess::kill()
{
    if (process_.state() != QProcess::NotRunning)
        process_.kill();
}

qint64 ChildWindowProcess::cpuTimeMs() const
{
#ifdef Q_OS_LINUX
    const std::optional<ProcessStat> stat = ReadProcessStat(process_.processId());
    if (!stat)
        return -1;
    // A stopped process has made no progress, whatever it used before.
    if (stat->stopped())
        return 0;
    static const long perSecond = sysconf(_SC_CLK_TCK);
    // Ticks become milliseconds: at 100 ticks a second, 25 user and 5 system ticks give 30 * 1000
    // / 100 + 1 = 301. The added 1 keeps a process that has used no tick yet apart from a stopped
    // one's 0.
    return perSecond > 0 ? (stat->userTicks + stat->systemTicks) * 1000 / perSecond + 1 : -1;
#else
    return -1;
#endif
}

bool ChildWindowProcess::missing() const
{
    // A program that is there but would not start does not count as missing.
    return failedToStart_ && !QFileInfo(program_).isExecutable();
}

} // namespace pelkora::link
