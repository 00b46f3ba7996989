#pragma once
#include "feed/transfer.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

class QProcess;

namespace pelkora {

// A transfer carried out by the fetch program (pelkora-fetch), started for
// it, so that this process maps no HTTP or TLS library between fetches. The
// program gets the address and the limits on its command line and hands back
// one CBOR map on its standard output: the body or the document it read from
// it (what this program uses of it: the items, or the counter), or why there
// is none, in the transfer's own words. A program that cannot start, dies, says too much or
// says nothing readable is a failed transfer; one that hangs is ended by
// cancel() (the fetcher's wait).
class FetchProcess : public Transfer {
    Q_OBJECT
public:
    explicit FetchProcess(QString program, QObject *parent = nullptr);
    ~FetchProcess() override;
    bool start(const QUrl &url, const TransferLimits &limits, Done done) override;
    void cancel() override;

    // What the fetch program writes, and what this side reads back.
    static QByteArray encode(const FetchOutcome &outcome);
    static FetchOutcome decode(const QByteArray &answer);

private:
    void finished();
    void reportProxy(const FetchOutcome &outcome);

    QString program_;
    QPointer<QProcess> process_;
    QByteArray answer_;
    std::size_t maxAnswer_ = 0;
    Done done_;
    QString proxyTrouble_; // the proxy failure last said, until a fetch works
};

} // namespace pelkora
