#pragma once
#include "feed/fetchoutcome.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>

namespace pelkora {

// What a transfer hands back: the body as it came, or the document read
// from it (FetchOutcome's news or status), so that a fetch program does the
// reading and the resident program maps no XML reader.
enum class ReadAs { Body, NewsDocument, StatusDocument };

// The hard limits of one transfer, redirects included, and what it hands back.
struct TransferLimits {
    std::chrono::milliseconds total { 4000 };
    std::size_t maxBody = 4 * 1024 * 1024;
    std::size_t maxHeader = 100 * 1024; // all header lines of one answer
    int maxRedirects = 5;
    ReadAs read = ReadAs::Body;
};

// One HTTP(S) GET at a time: in this process (CurlTransfer) or in a fetch
// program started for it (FetchProcess).
class Transfer : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(FetchOutcome)>;
    using QObject::QObject;
    // Starts a transfer; false while one runs. Done runs once, from the event loop.
    virtual bool start(const QUrl &url, const TransferLimits &limits, Done done) = 0;
    // Ends the running transfer at once; its Done never runs.
    virtual void cancel() = 0;
};

} // namespace pelkora
