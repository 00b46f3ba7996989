#pragma once
#include "controller/ports.h"

#include <QTimer>

namespace pelkora {

// Timer on a QTimer: interval 0 stops it, any other value restarts it.
class QtTimer : public Timer {
public:
    // Exact: a coarse timer may fire a minute's tick up to 5 % early, and
    // five of them bring a check that much before its five minutes.
    QtTimer() { timer_.setTimerType(Qt::PreciseTimer); }
    void setInterval(int ms) override
    {
        interval_ = ms;
        if (ms == 0)
            timer_.stop();
        else
            timer_.start(ms);
    }
    int interval() const override { return interval_; }
    QTimer &qtimer() { return timer_; }

private:
    QTimer timer_;
    int interval_ = 0;
};

} // namespace pelkora
