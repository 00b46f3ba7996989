/*
 * Carries out a transfer in a child process and turns what it prints into one FetchOutcome.
 * start() launches the program, its output gathers in answer_, and finished() decodes that for the
 * Done. A non-null process_ marks a transfer under way; it and done_ are emptied before the Done
 * runs, so a Done may start the next transfer at once. The child writes its answer with encode(),
 * the counterpart of decode() here.
 */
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
    // A body limit of 1,000,000 bytes lets the whole map grow to 1,065,536.
    maxAnswer_ = limits.maxBody + AnswerOverhead;
    auto *process = new QProcess(this);
    process_ = process;
    process->setProgram(program_);
    // The order is fixed by the child, which reads the four limits as arguments 1 to 4 and the
    // address as 5. toEncoded() gives plain ASCII, so Latin-1 loses nothing.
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
            // This empties done_, which is why the Done was taken out first.
            cancel();
            QTimer::singleShot(0, this, [done] {
                if (done)
                    done(FetchOutcome::Failed(QStringLiteral("fetch program answered more than it may")));
            });
        }
    });
    connect(process, &QProcess::finished, this, &FetchProcess::finished);
    // A program that fails to start emits no finished signal, so finished() has to be called for
    // it; after a crash the signal still comes.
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
    // The child exits with 0 only once its whole answer is written and flushed, so the output of
    // any other ending is not decoded.
    FetchOutcome outcome = exited ? decode(answer_) : FetchOutcome::Failed(why);
    answer_.clear();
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
        // A process that is not running will send no finished signal to delete it by.
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        // Reaped once it has gone, without waiting for it here.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // As a child of this object it would be deleted with it, and QProcess's destructor waits
        // for a running process to end.
        process->setParent(nullptr);
        process->kill();
    }
}

// The key alone tells success from failure, so an empty body still travels as a success.
QByteArray FetchProcess::encode(const FetchOutcome &outcome)
{
    QCborMap map;
    if (outcome.ok())
        map.insert(QStringLiteral("body"), outcome.body);
    else
        map.insert(QStringLiteral("failure"), outcome.failure);
    return map.toCborValue().toCbor();
}

FetchOutcome FetchProcess::decode(const QByteArray &answer)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(answer, &error);
    const QCborMap map = value.toMap();
    const QCborValue body = map.value(QStringLiteral("body"));
    const QCborValue failure = map.value(QStringLiteral("failure"));
    // A map holding both keys, or none, is refused.
    if (error.error != QCborError::NoError || !value.isMap() || map.size() != 1)
        return FetchOutcome::Failed(QStringLiteral("fetch program answered something unreadable"));
    if (body.isByteArray())
        return { body.toByteArray(), {} };
    // An empty failure text would make ok() true and pass for a success with an empty body.
    if (failure.isString() && !failure.toString().isEmpty())
        return FetchOutcome::Failed(failure.toString());
    return FetchOutcome::Failed(QStringLiteral("fetch program answered something unreadable"));
}

} // namespace pelkora
