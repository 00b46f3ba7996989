#include "feed/fetchprocess.h"

#include "common/childprocess.h"

#include <QCborMap>
#include <QCborValue>
#include <QProcess>
#include <QTimer>

namespace pelkora {
namespace {

// Room for the map's keys and the failure text beside the largest body.
constexpr std::size_t AnswerOverhead = 64 * 1024;

} // namespace

FetchProcess::FetchProcess(QString program, QObject *parent) : Transfer(parent), program_(std::move(program)) { }

FetchProcess::~FetchProcess()
{
    cancel();
}

bool FetchProcess::start(const QUrl &url, const TransferLimits &limits, Done done)
{
    if (process_ || !done)
        return false;
    done_ = std::move(done);
    answer_.clear();
    maxAnswer_ = limits.maxBody + AnswerOverhead;
    auto *process = new QProcess(this);
    process_ = process;
    process->setProgram(program_);
    process->setArguments({ QString::number(limits.total.count()), QString::number(limits.maxBody),
        QString::number(limits.maxHeader), QString::number(limits.maxRedirects),
        QString::fromLatin1(url.toEncoded()) });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setReadChannel(QProcess::StandardOutput);
    DieWithThisProcess(*process);
    // Its warnings go where this program's go.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        answer_ += process->readAllStandardOutput();
        if (static_cast<std::size_t>(answer_.size()) > maxAnswer_) {
            // No answer of a transfer within its limits is this long.
            Done done = std::exchange(done_, nullptr);
            cancel();
            QTimer::singleShot(0, this, [done] {
                if (done)
                    done(FetchOutcome::Failed(QStringLiteral("fetch program answered more than it may")));
            });
        }
    });
    connect(process, &QProcess::finished, this, &FetchProcess::finished);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) // from the event loop, not inside start()
            QMetaObject::invokeMethod(this, &FetchProcess::finished, Qt::QueuedConnection);
    });
    process->start();
    return true;
}

void FetchProcess::finished()
{
    QProcess *process = process_;
    if (!process)
        return;
    process_ = nullptr;
    answer_ += process->readAllStandardOutput();
    const bool ran = process->error() != QProcess::FailedToStart;
    const bool exited = ran && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const QString why = !ran ? QStringLiteral("cannot start the fetch program: %1").arg(process->errorString())
                             : QStringLiteral("fetch program ended without an outcome");
    process->disconnect(this);
    process->deleteLater();
    FetchOutcome outcome = exited ? decode(answer_) : FetchOutcome::Failed(why);
    answer_.clear();
    reportProxy(outcome);
    if (Done done = std::exchange(done_, nullptr))
        done(std::move(outcome));
}

void FetchProcess::cancel()
{
    done_ = nullptr;
    answer_.clear();
    if (QProcess *process = process_) {
        process_ = nullptr;
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        // Reaped once it has gone, without waiting for it here.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->setParent(nullptr);
        process->kill();
    }
}

// The proxy's trouble is the one fetch failure said on stderr: nothing else
// tells a person behind a proxy why no news comes. Once per change, since a
// check runs every five minutes.
void FetchProcess::reportProxy(const FetchOutcome &outcome)
{
    if (outcome.proxyFailed) {
        if (outcome.failure != proxyTrouble_)
            qWarning("pelkora: no news can be fetched: %s", qPrintable(outcome.failure));
        proxyTrouble_ = outcome.failure;
    } else if (outcome.ok() && !proxyTrouble_.isEmpty()) {
        proxyTrouble_.clear();
        if (outcome.proxy.isEmpty())
            qWarning("pelkora: fetching works again, without a proxy");
        else
            qWarning("pelkora: fetching works again through the proxy %s", qPrintable(outcome.proxy));
    }
}

QByteArray FetchProcess::encode(const FetchOutcome &outcome)
{
    QCborMap map;
    if (outcome.ok())
        map.insert(QStringLiteral("body"), outcome.body);
    else
        map.insert(QStringLiteral("failure"), outcome.failure);
    if (!outcome.proxy.isEmpty())
        map.insert(QStringLiteral("proxy"), outcome.proxy);
    if (outcome.proxyFailed)
        map.insert(QStringLiteral("proxyFailed"), true);
    return map.toCborValue().toCbor();
}

FetchOutcome FetchProcess::decode(const QByteArray &answer)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(answer, &error);
    const QCborMap map = value.toMap();
    const QCborValue body = map.value(QStringLiteral("body"));
    const QCborValue failure = map.value(QStringLiteral("failure"));
    const QCborValue proxy = map.value(QStringLiteral("proxy"));
    const QCborValue proxyFailed = map.value(QStringLiteral("proxyFailed"));
    const qsizetype known = 1 + (proxy.isUndefined() ? 0 : 1) + (proxyFailed.isUndefined() ? 0 : 1);
    const auto unreadable = [] { return FetchOutcome::Failed(QStringLiteral("fetch program answered something unreadable")); };
    if (error.error != QCborError::NoError || !value.isMap() || map.size() != known
        || !(proxy.isUndefined() || proxy.isString()) || !(proxyFailed.isUndefined() || proxyFailed.isTrue()))
        return unreadable();
    FetchOutcome outcome;
    if (body.isByteArray())
        outcome.body = body.toByteArray();
    else if (failure.isString() && !failure.toString().isEmpty())
        outcome.failure = failure.toString();
    else
        return unreadable();
    outcome.proxy = proxy.toString();
    outcome.proxyFailed = proxyFailed.isTrue() && !outcome.ok();
    return outcome;
}

} // namespace pelkora
