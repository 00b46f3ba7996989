#pragma once
#include "feed/fetchoutcome.h"
#include "feed/transfer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace pelkora {

// Downloads one document at a time and reports it only once a fixed wait has
// passed, however fast the server answered; whatever has not arrived by then
// is dropped. The wait runs on the event loop, so the program stays idle, and
// the transfer itself can never outlast the wait.
class HttpFetcher : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const FetchOutcome &)>;
    // Just over this long; the comparison with the monotonic clock is strict.
    static constexpr std::chrono::milliseconds ProgramWait { 4000 };

    // The transfer carries the fetches: the fetch program's (FetchProcess) in
    // the resident program, libcurl in this process (CurlTransfer) elsewhere.
    explicit HttpFetcher(
        std::unique_ptr<Transfer> transfer, std::chrono::milliseconds wait = ProgramWait, QObject *parent = nullptr);
    ~HttpFetcher() override;

    // Starts a fetch; refuses (false) while another one waits. The outcome
    // carries the body, or the document read from it.
    bool fetch(const QUrl &url, Done done, ReadAs read = ReadAs::Body);
    bool busy() const { return static_cast<bool>(done_); }
    // Drops the waiting fetch: its Done never runs.
    void abandon();

private:
    void onWaitTimer();

    std::unique_ptr<Transfer> transfer_;
    QTimer waitTimer_;
    QElapsedTimer clock_;
    std::chrono::nanoseconds wait_;
    FetchOutcome result_;
    bool finished_ = false;
    Done done_;
};

} // namespace pelkora
