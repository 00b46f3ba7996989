#pragma once
#include "ports.h"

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

// Fetches the two documents under the feed server's base address.
class HttpFetchPort : public FetchPort {
public:
    HttpFetchPort(const QString &baseUrl, std::chrono::milliseconds wait) : base_(baseUrl), fetcher_(wait) { }
    bool fetch(Document which, std::function<void(const FetchOutcome &)> done) override
    {
        const char *path = which == Document::News ? "/pelkora/haberyeni.xml" : "/pelkora/haberstatus.xml";
        return fetcher_.fetch(QUrl(base_ + QLatin1String(path)), std::move(done));
    }
    void abandon() override { fetcher_.abandon(); }

private:
    QString base_;
    HttpFetcher fetcher_;
};

} // namespace pelkora
