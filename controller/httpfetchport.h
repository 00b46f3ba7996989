/*
 * Turns a choice of document into a web address and hands it to the one fetcher it owns, which
 * does the waiting, reading and abandoning.
 */
#pragma once
#include "controller/ports.h"
#include "feed/documentpaths.h"
#include "feed/httpfetcher.h"

#include <QString>
#include <QUrl>

#include <chrono>

namespace pelkora {

// Fetches the two documents under the feed server's base address.
class HttpFetchPort : public FetchPort {
public:
    HttpFetchPort(const QString &baseUrl, std::chrono::milliseconds wait, std::unique_ptr<Transfer> transfer)
        : base_(baseUrl), fetcher_(std::move(transfer), wait)
    {
    }
    bool fetch(Document which, std::function<void(const FetchOutcome &)> done) override
    {
        const bool news = which == Document::News;
        // The path is appended as plain text with no slash added, and the reading mode is chosen
        // together with the path.
        return fetcher_.fetch(QUrl(base_ + QLatin1String(news ? NewsDocumentPath : StatusDocumentPath)),
            std::move(done), news ? ReadAs::NewsDocument : ReadAs::StatusDocument);
    }
    void abandon() override { fetcher_.abandon(); }

private:
    QString base_;
    HttpFetcher fetcher_;
};

} // namespace pelkora
