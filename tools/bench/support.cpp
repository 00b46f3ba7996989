/*
 * Builds what the measurements share: the resident program with its helper programs set, news
 * documents of a chosen size, and figures for a process tree read from /proc. treeUsage takes CPU
 * and resident memory in one walk, so that a caller can subtract an earlier sample from a later
 * one; treeMemory goes through treePids and weighs shared pages, and printMemory prints its
 * result. The walks are not snapshots: processes may end on the way and are then skipped.
 */
#include "tools/bench/bench.h"

#include "resident/childwindowprocess.h"
#include "resident/processstat.h"

#include <pugixml.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace pelkora::bench {

std::unique_ptr<ResidentShell> program(ShellOptions options)
{
    options.fetchProgram = QString::fromUtf8(PELKORA_FETCH_PROGRAM);
    const QString feed = options.feedBaseUrl;
    // The factory holds its own copy of the address, as options is moved into the shell and the
    // factory can run later.
    return std::make_unique<ResidentShell>(std::move(options), [feed] {
        return std::make_unique<link::ChildWindowProcess>(QString::fromUtf8(PELKORA_WINDOWS_PROGRAM), feed);
    });
}

QByteArray generate(int items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Values>\n<KonuSayisi>" + QByteArray::number(items)
        + "</KonuSayisi>\n";
    // Numbers run from 1 to items without gaps, matching KonuSayisi. The markup in KonuDetay is
    // escaped, so a parser sees it as text and not as child elements.
    for (int n = 1; n <= items; ++n) {
        const QByteArray num = QByteArray::number(n);
        xml += "<KonuSira" + num + "><KonuPath>http://oda.example/duyuru/" + num + "</KonuPath><KonuBaslik>Duyuru "
            + num
            + " başlığı</KonuBaslik><KonuBolum>Duyuru</KonuBolum><KonuTarih>18.12.2026</KonuTarih>"
              "<KonuDetay>&lt;p&gt;Duyurunun ayrıntısı, birkaç cümlelik bir metin.&lt;/p&gt;</KonuDetay></KonuSira"
            + num + ">\n";
    }
    return xml + "</Values>\n";
}

TreeUsage treeUsage(pid_t root)
{
    TreeUsage u;
    std::vector<pid_t> todo { root };
    const long page = sysconf(_SC_PAGESIZE);
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    // getrusage covers only the caller's own children that have ended and been waited for. Adding
    // their time keeps it in the total when a child ends between two samples.
    if (root == getpid()) {
        rusage ru {};
        getrusage(RUSAGE_CHILDREN, &ru);
        u.endedChildrenSeconds
            = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        u.cpuSeconds += u.endedChildrenSeconds;
    }
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        const std::optional<ProcessStat> stat = ReadProcessStat(pid);
        if (!stat)
            continue;
        // 25600 resident pages of 4096 bytes give 100 MiB. A page shared by two processes counts
        // in both, so the sum can exceed the memory really in use.
        const double rss = double(stat->residentPages) * page / (1024.0 * 1024.0);
        u.rssMiB += rss;
        u.rssByPid[pid] = rss;
        // All threads, finished ones included; our own process to the microsecond.
        double cpu = double(stat->userTicks + stat->systemTicks) / tick;
        if (pid == getpid()) {
            rusage ru {};
            getrusage(RUSAGE_SELF, &ru);
            cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        }
        u.cpuSeconds += cpu;
        u.cpuByPid[pid] = cpu;
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &c : children.readAll().split(' '))
                if (c.trimmed().toInt() > 0)
                    todo.push_back(c.trimmed().toInt());
    }
    return u;
}

std::vector<pid_t> treePids(pid_t root)
{
    std::vector<pid_t> all { root };
    // The list grows while it is walked, hence the index: push_back may move the elements. Parents
    // come before their children.
    for (std::size_t i = 0; i < all.size(); ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(all[i]));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &c : children.readAll().split(' '))
                if (c.trimmed().toInt() > 0)
                    all.push_back(c.trimmed().toInt());
    }
    return all;
}

TreeMemory treeMemory(pid_t root)
{
    TreeMemory m;
    std::unordered_set<quint64> frames;
    bool framesKnown = true;
    const long page = sysconf(_SC_PAGESIZE);
    for (pid_t pid : treePids(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        ++m.processes;
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                m.pssMiB += line.simplified().split(' ').value(1).toDouble() / 1024.0;
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(pid));
        if (!maps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly)) {
            // One process without page data would make the frame count too low, so the whole
            // figure is given up.
            framesKnown = false;
            continue;
        }
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QList<QByteArray> range = line.split(' ').value(0).split('-');
            if (range.size() != 2)
                continue;
            // pagemap holds one 8-byte entry per virtual page. With 4096-byte pages the range
            // 400000-402000 is pages 1024 and 1025: seek to 8192, read 16 bytes.
            const quint64 from = range[0].toULongLong(nullptr, 16) / page;
            const quint64 to = range[1].toULongLong(nullptr, 16) / page;
            if (to <= from || !pagemap.seek(from * 8))
                continue;
            const QByteArray entries = pagemap.read((to - from) * 8);
            for (qsizetype i = 0; i + 8 <= entries.size(); i += 8) {
                quint64 e;
                std::memcpy(&e, entries.constData() + i, 8);
                // The low 55 bits are the physical frame number; the set keeps a frame mapped by
                // several processes once.
                if (e >> 63) // present in memory
                    frames.insert(e & ((1ULL << 55) - 1));
            }
        }
    }
    // Without root every frame number reads as 0.
    if (framesKnown && !(frames.size() == 1 && frames.count(0)))
        m.ownMiB = frames.size() * double(page) / (1024.0 * 1024.0);
    return m;
}

void printMemory(const char *what, const TreeMemory &m)
{
    // A negative ownMiB means not known. Values are kept in MiB and printed in MB: 100 MiB shows
    // as 104.9.
    if (m.ownMiB >= 0)
        std::printf("%-44s PSS %6.1f MB   own %6.1f MB   %d processes\n", what, m.pssMiB * 1.048576,
            m.ownMiB * 1.048576, m.processes);
    else
        std::printf("%-44s PSS %6.1f MB   (own needs root)   %d processes\n", what, m.pssMiB * 1.048576, m.processes);
}

QWidget *trayWindow()
{
    // Qt's tray widget has no public type, so it is found by its class name; the result is null
    // while no such widget is visible.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" && w->isVisible())
            return w;
    return nullptr;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With 10 values this is the mean of v[4] and v[5]; an empty list gives 0.
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace pelkora::bench
