#pragma once
#include <QByteArray>
#include <QString>

namespace pelkora {

// What one fetch brought: a body, or why there is none. The transfer and the
// fetcher's wait report the same.
struct FetchOutcome {
    QByteArray body;
    QString failure;
    bool ok() const { return failure.isEmpty(); }
    static FetchOutcome Failed(QString why) { return { {}, std::move(why) }; }
};

} // namespace pelkora
