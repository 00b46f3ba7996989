#pragma once
#include <QtGlobal>

#include <optional>

namespace pelkora {

// What /proc/PID/stat says of a process (Linux): its state letter, its
// processor time in clock ticks (all threads, ended ones included) and its
// resident pages. nullopt where there is no such process or no /proc.
struct ProcessStat {
    char state = '?'; // R, S, D, T (stopped), Z (ended, not yet collected), ...
    qint64 userTicks = 0;
    qint64 systemTicks = 0;
    qint64 residentPages = 0;
    bool stopped() const { return state == 'T' || state == 't'; }
    bool ended() const { return state == 'Z' || state == 'X'; }
};
std::optional<ProcessStat> ReadProcessStat(qint64 pid);

} // namespace pelkora
