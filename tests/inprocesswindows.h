#pragma once
// The program with its window side run in the test's own process, behind the
// same socket and messages, so that the tests can look at the widgets.
#include "resident/windowlink.h"
#include "resident/residentshell.h"
#include "windows/form1.h"
#include "windows/windowhost.h"

#include <QCoreApplication>
#include <QPointer>

class InProcessWindows : public pelkora::link::WindowProcess {
public:
    // The window side running now, if any.
    static inline QPointer<pelkora::WindowHost> current;

    ~InProcessWindows() override { delete host_; }
    bool start(const QString &socketName) override
    {
        host_ = new pelkora::WindowHost(socketName);
        current = host_;
        connect(host_, &pelkora::WindowHost::finished, this, &InProcessWindows::stop);
        return true;
    }
    qint64 pid() const override { return QCoreApplication::applicationPid(); }
    void kill() override { stop(); }

private:
    void stop()
    {
        if (!host_)
            return;
        host_->deleteLater();
        host_ = nullptr;
        emit finished();
    }
    QPointer<pelkora::WindowHost> host_;
};

// The resident program and, while it runs, its window side.
struct Program {
    explicit Program(pelkora::ShellOptions options)
        : shell(withFetchProgram(std::move(options)), [] { return std::make_unique<InProcessWindows>(); })
    {
    }
    // The build's fetch program: the test's own directory has none.
    static pelkora::ShellOptions withFetchProgram(pelkora::ShellOptions options)
    {
        if (options.fetchProgram.isEmpty())
            options.fetchProgram = QString::fromUtf8(PELKORA_FETCH_PROGRAM);
        return options;
    }
    pelkora::ResidentShell shell;

    pelkora::WindowHost *host() const { return InProcessWindows::current; }
    pelkora::Form1 *form1() const { return host() ? host()->form1() : nullptr; }
    pelkora::Form2 *popup() const { return host() ? host()->popup() : nullptr; }
    pelkora::FrmAbout *about() const { return host() ? host()->about() : nullptr; }
    bool newsShows() const { return form1() && form1()->isVisible(); }

    pelkora::Controller &controller() { return shell.controller(); }
    pelkora::SysTray *tray() const { return shell.tray(); }
    pelkora::QtTimer &timer1() { return shell.timer1(); }
    pelkora::QtTimer &timer2() { return shell.timer2(); }
    pelkora::Icon windowIconShown() const { return shell.windowIconShown(); }
    pelkora::Icon trayIconShown() const { return shell.trayIconShown(); }
};
