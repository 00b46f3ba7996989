#include "httpfetcher.h"

#include "newsdocument.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace pelkora {
namespace {
bool isWebScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}
} // namespace

HttpFetcher::HttpFetcher(std::chrono::milliseconds wait, QObject *parent) : QObject(parent), wait_(wait)
{
    waitTimer_.setSingleShot(true);
    waitTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waitTimer_, &QTimer::timeout, this, &HttpFetcher::onWaitTimer);
}

HttpFetcher::~HttpFetcher()
{
    abandon();
}

bool HttpFetcher::fetch(const QUrl &url, Done done)
{
    if (busy() || !done)
        return false;
    done_ = std::move(done);
    body_.clear();
    failure_.clear();
    finished_ = false;

    if (!isWebScheme(url)) {
        failure_ = QStringLiteral("not an http or https address");
        finished_ = true;
    } else {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // Plain bodies only: the size limit then holds for what is read, and
        // no compressed body can expand behind it.
        request.setRawHeader("Accept-Encoding", "identity");
        reply_ = nam_.get(request);
        connect(reply_, &QNetworkReply::readyRead, this, &HttpFetcher::onReadyRead);
        connect(reply_, &QNetworkReply::finished, this, &HttpFetcher::onFinished);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > static_cast<qint64>(MaxDocumentBytes))
                stopReply(QStringLiteral("body larger than %1 bytes").arg(MaxDocumentBytes));
        });
        connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl &to) {
            const bool downgrade
                = reply_->url().scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http");
            if (!isWebScheme(to) || downgrade)
                stopReply(QStringLiteral("redirect to %1 refused").arg(to.scheme() + u':'));
            else
                emit reply_->redirectAllowed();
        });
    }
    clock_.start();
    waitTimer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(wait_) + std::chrono::milliseconds(1));
    return true;
}

void HttpFetcher::onReadyRead()
{
    if (!reply_)
        return;
    body_ += reply_->readAll();
    if (static_cast<std::size_t>(body_.size()) > MaxDocumentBytes)
        stopReply(QStringLiteral("body larger than %1 bytes").arg(MaxDocumentBytes));
}

void HttpFetcher::onFinished()
{
    if (!reply_)
        return;
    onReadyRead();
    if (!reply_)
        return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply_->url().resolved(QUrl::fromEncoded(reply_->rawHeader("Location")));
    if (status >= 300 && status <= 399 && reply_->hasRawHeader("Location"))
        failure_ = QStringLiteral("redirect to %1 refused").arg(target.scheme() + u':');
    else if (status && (status < 200 || status > 299))
        failure_ = QStringLiteral("HTTP %1").arg(status);
    else if (reply_->error() != QNetworkReply::NoError)
        failure_ = reply_->errorString();
    finished_ = true;
    reply_->disconnect(this);
    reply_->deleteLater();
    reply_ = nullptr;
}

void HttpFetcher::stopReply(const QString &why)
{
    failure_ = why;
    finished_ = true;
    body_.clear();
    if (reply_) {
        QNetworkReply *r = reply_;
        reply_ = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

void HttpFetcher::onWaitTimer()
{
    const auto elapsed = std::chrono::nanoseconds(clock_.nsecsElapsed());
    if (elapsed <= wait_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait_ - elapsed);
        waitTimer_.start(left + std::chrono::milliseconds(1));
        return;
    }
    if (!finished_)
        stopReply(QStringLiteral("download not finished within the wait"));
    FetchOutcome outcome { failure_.isEmpty() ? std::move(body_) : QByteArray(), failure_ };
    body_.clear();
    Done done = std::move(done_);
    done_ = nullptr;
    done(outcome);
}

void HttpFetcher::abandon()
{
    waitTimer_.stop();
    if (reply_)
        stopReply(QStringLiteral("abandoned"));
    done_ = nullptr;
}

} // namespace pelkora
