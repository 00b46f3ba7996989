#pragma once
#include "feed/fetchoutcome.h"
#include "feed/proxyroute.h"
#include "feed/transfer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace pelkora {

// One HTTP(S) GET at a time, carried by libcurl's multi interface on the Qt
// event loop (a socket notifier per socket, one timer): no thread of ours, no
// nested loop. Every limit is libcurl's own or checked in its callbacks, so a
// server cannot hold the transfer past its time or grow it past its sizes.
// Redirects are followed here, one hop at a time, so each target is checked:
// http and https only, never from https down to http. libcurl's own
// following (CURLOPT_FOLLOWLOCATION with CURLOPT_REDIR_PROTOCOLS_STR) could
// refuse the schemes, but not a downgrade from an https start that goes
// through http, and it counts the header limit over all hops' answers
// instead of per answer; nor would it say which redirect it refused.
// Each hop goes through the proxy the user has set for its address.
class CurlTransfer : public Transfer {
    Q_OBJECT
public:

    explicit CurlTransfer(QObject *parent = nullptr);
    ~CurlTransfer() override;

    // Starts a transfer; false while one runs. Done runs once, from the event loop.
    bool start(const QUrl &url, const TransferLimits &limits, Done done) override;
    bool running() const { return easy_ != nullptr; }
    // Ends the running transfer at once; its Done never runs.
    void cancel() override;

private:
    struct Watch;
    friend struct CurlCallbacks;

    bool startHop(const QUrl &url);
    void watchSocket(qintptr socket, int what);
    void drive(qintptr socket, int events);
    void collect();
    void finishHop(int code);
    void finish(FetchOutcome result);
    void dropEasy();
    QString proxyFailure(int code, long status, long connectCode) const;

    void *multi_ = nullptr;
    void *easy_ = nullptr;
    void *headers_ = nullptr;
    char errorText_[256] = {};
    std::map<qintptr, std::unique_ptr<Watch>> watches_;
    QTimer timer_;
    QElapsedTimer clock_;
    TransferLimits limits_;
    QUrl hopUrl_;
    ProxyRoute route_; // the hop's
    int redirects_ = 0;
    std::size_t headerBytes_ = 0;
    QByteArray body_;
    QString failure_;
    Done done_;
};

} // namespace pelkora
