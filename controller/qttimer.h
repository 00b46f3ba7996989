#pragma once
#include "controller/ports.h"

#include <QTimer>

namespace pelkora {

// Timer on a QTimer: interval 0 stops it, any other value restarts it.
class QtTimer : public Timer {
public:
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
