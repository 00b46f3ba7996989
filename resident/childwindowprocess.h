#pragma once
#include "resident/windowlink.h"

#include <QProcess>

namespace pelkora::link {

// The window process as a child of this one. It dies with this process,
// even when this one is killed: on Linux by the parent-death signal, on
// Windows by a job that kills its processes when this one ends.
class ChildWindowProcess : public WindowProcess {
    Q_OBJECT
public:
    // feedOrigin: the only server the window process's pages may reach.
    ChildWindowProcess(QString program, QString feedOrigin);
    ~ChildWindowProcess() override;
    bool start(const QString &socketName) override;
    qint64 pid() const override;
    void kill() override;
    qint64 cpuTimeMs() const override;
    bool missing() const override;

private:
    QString program_;
    QString feedOrigin_;
    bool failedToStart_ = false;
    QProcess process_;
};

} // namespace pelkora::link
