#pragma once
#include "feed/newsdocument.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelkora {

// What one fetch brought: a body, or why there is none. The transfer and the
// fetcher's wait report the same.
struct FetchOutcome {
    QByteArray body;
    QString failure;
    // The proxy the last request went to, as it may be said (no user name or
    // password); empty: straight to the server.
    QString proxy;
    // The failure is the proxy's: unreachable, or refusing the request.
    bool proxyFailed = false;
    // The body read as the document it was asked for (ReadFetched), where
    // the transfer was asked to read it.
    std::optional<NewsReadResult> news;
    std::optional<StatusReadResult> status;
    bool ok() const { return failure.isEmpty(); }
    static FetchOutcome Failed(QString why) { return { {}, std::move(why) }; }
};

} // namespace pelkora
