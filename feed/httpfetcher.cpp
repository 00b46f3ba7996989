/*
 * Fetches one address at a time through a Transfer and holds the outcome back until the wait has
 * passed, even when the transfer ends early. The transfer's callback just stores result_ and
 * finished_; onWaitTimer() hands the result over. A transfer still unfinished by then is cancelled
 * and reported as a failure.
 */
#include "feed/httpfetcher.h"

#include "feed/newsdocument.h"

namespace pelkora {

HttpFetcher::HttpFetcher(std::unique_ptr<Transfer> transfer, std::chrono::milliseconds wait, QObject *parent)
    : QObject(parent), transfer_(std::move(transfer)), wait_(wait)
{
    waitTimer_.setSingleShot(true);
    waitTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waitTimer_, &QTimer::timeout, this, &HttpFetcher::onWaitTimer);
}

HttpFetcher::~HttpFetcher()
{
    abandon();
}

bool HttpFetcher::fetch(const QUrl &url, Done done, ReadAs read)
{
    if (busy() || !done)
        return false;
    done_ = std::move(done);
    result_ = {};
    finished_ = false;
    clock_.start();
    TransferLimits limits;
    limits.total = std::chrono::duration_cast<std::chrono::milliseconds>(wait_);
    limits.maxBody = MaxDocumentBytes;
    limits.read = read;
    transfer_->start(url, limits, [this](FetchOutcome r) {
        result_ = std::move(r);
        finished_ = true;
    });
    waitTimer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(wait_) + std::chrono::milliseconds(1));
    return true;
}

void HttpFetcher::onWaitTimer()
{
    const auto elapsed = std::chrono::nanoseconds(clock_.nsecsElapsed());
    if (elapsed <= wait_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait_ - elapsed);
        // The cast drops fractions, so the added millisecond keeps the timer from firing early:
        // 2.5 ms left becomes 3.
        waitTimer_.start(left + std::chrono::milliseconds(1));
        return;
    }
    if (!finished_) {
        transfer_->cancel();
        result_ = { {}, QStringLiteral("download not finished within the wait") };
    }
    FetchOutcome outcome = std::exchange(result_, {});
    // Moved out before the call, so a fetch() made inside the callback keeps the members it sets.
    Done done = std::move(done_);
    done_ = nullptr;
    done(outcome);
}

void HttpFetcher::abandon()
{
    waitTimer_.stop();
    transfer_->cancel();
    result_ = {};
    done_ = nullptr;
}

} // namespace pelkora
