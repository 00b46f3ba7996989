/*
 * Runs each fetch in a child process and turns what the child prints back into a FetchOutcome.
 * start() launches it, its output gathers in answer_, and finished() decodes that and calls done_.
 * encode() is the child's half of the exchange and decode() this side's, so their keys and types
 * must change together. process_ doubles as the busy mark: finished() and cancel() empty it, and
 * finished() does so before the callback runs, which lets the callback start the next fetch.
 */
#include "feed/fetchprocess.h"

#include "common/childprocess.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QProcess>
#include <QTimer>

namespace pelkora {
namespace {

// Room for the map's keys and the failure text beside the largest body.
constexpr std::size_t AnswerOverhead = 64 * 1024;

// The longest answer of a fetch within these limits. A document read is
// text taken from the body: at most three bytes of UTF-8 for each byte it
// came from (a one-byte code page's letter), and "???" for each missing
// field, with CBOR's heads around each string.
std::size_t LongestAnswer(const TransferLimits &limits)
{
    if (limits.read == ReadAs::Body)
        return limits.maxBody + AnswerOverhead;
    // The extra entry is the empty item 0. With a maxBody of 1000 the bound is 3000 bytes of text,
    // 128 for each possible entry, and the 65536 of AnswerOverhead.
    return 3 * limits.maxBody + (static_cast<std::size_t>(MaxItemCount) + 1) * 128 + AnswerOverhead;
}

// These words must match those limitsFrom() in the fetch program compares; an unknown one makes it
// exit with 2, which arrives here as a fetch without an outcome.
QString ReadArgument(ReadAs as)
{
    switch (as) {
    case ReadAs::NewsDocument:
        return QStringLiteral("news");
    case ReadAs::StatusDocument:
        return QStringLiteral("status");
    case ReadAs::Body:
        break;
    }
    return QStringLiteral("body");
}

constexpr int ItemFields = 5;

// Position alone tells the fields apart, so DecodeNews() must take them in this same order.
QCborArray ItemFieldsOf(const NewsItem &item)
{
    return { item.KonuPath, item.KonuBaslik, item.KonuBolum, item.KonuTarih, item.KonuDetay };
}

QCborMap EncodeNews(const NewsReadResult &read)
{
    QCborMap map;
    if (!read.document) {
        map.insert(QStringLiteral("reason"), read.reason);
        return map;
    }
    map.insert(QStringLiteral("count"), read.document->ItemCount);
    QCborArray items;
    for (const NewsItem &item : read.document->items)
        items.append(ItemFieldsOf(item));
    map.insert(QStringLiteral("items"), items);
    return map;
}

std::optional<NewsReadResult> DecodeNews(const QCborValue &value)
{
    // toMap() gives an empty map for any other type, so the lookups made before the isMap() check
    // simply find nothing.
    const QCborMap map = value.toMap();
    const QCborValue reason = map.value(QStringLiteral("reason"));
    const QCborValue count = map.value(QStringLiteral("count"));
    const QCborValue items = map.value(QStringLiteral("items"));
    if (!value.isMap())
        return std::nullopt;
    if (map.size() == 1 && reason.isString() && !reason.toString().isEmpty())
        return NewsReadResult { std::nullopt, reason.toString() };
    // As the reader gives it: the empty entry 0, then item 1 to ItemCount.
    if (map.size() != 2 || !count.isDouble() || !items.isArray() || items.toArray().isEmpty()
        || items.toArray().size() > qsizetype(MaxItemCount) + 1)
        return std::nullopt;
    NewsDocument document;
    document.ItemCount = count.toDouble();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(document.ItemCount >= 0 && document.ItemCount <= MaxItemCount))
        return std::nullopt;
    for (const QCborValue &entry : items.toArray()) {
        const QCborArray fields = entry.toArray();
        if (!entry.isArray() || fields.size() != ItemFields)
            return std::nullopt;
        for (const QCborValue &field : fields)
            if (!field.isString())
                return std::nullopt;
        document.items.push_back({ fields[0].toString(), fields[1].toString(), fields[2].toString(),
            fields[3].toString(), fields[4].toString() });
    }
    return NewsReadResult { std::move(document), {} };
}

QCborMap EncodeStatus(const StatusReadResult &read)
{
    QCborMap map;
    if (read.counter)
        map.insert(QStringLiteral("counter"), *read.counter);
    else
        map.insert(QStringLiteral("reason"), read.reason);
    return map;
}

std::optional<StatusReadResult> DecodeStatus(const QCborValue &value)
{
    const QCborMap map = value.toMap();
    const QCborValue counter = map.value(QStringLiteral("counter"));
    const QCborValue reason = map.value(QStringLiteral("reason"));
    if (!value.isMap() || map.size() != 1)
        return std::nullopt;
    StatusReadResult read;
    if (counter.isInteger())
        read.counter = counter.toInteger();
    else if (reason.isString() && !reason.toString().isEmpty())
        read.reason = reason.toString();
    else
        return std::nullopt;
    return read;
}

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
    maxAnswer_ = LongestAnswer(limits);
    auto *process = new QProcess(this);
    process_ = process;
    process->setProgram(program_);
    // The fetch program reads these by position, 1 to 6 after its own name. toEncoded() yields
    // plain ASCII, so Latin-1 loses nothing.
    process->setArguments({ QString::number(limits.total.count()), QString::number(limits.maxBody),
        QString::number(limits.maxHeader), QString::number(limits.maxRedirects), ReadArgument(limits.read),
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
            // cancel() empties done_, hence the move just before. It also disconnects the process,
            // so finished() does not follow with a second outcome.
            cancel();
            QTimer::singleShot(0, this, [done] {
                if (done)
                    done(FetchOutcome::Failed(QStringLiteral("fetch program answered more than it may")));
            });
        }
    });
    connect(process, &QProcess::finished, this, &FetchProcess::finished);
    // QProcess emits no finished() when the program could not start, so that case is routed there
    // by hand. Other errors are left alone: after a crash finished() comes anyway.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) // from the event loop, not inside start()
            QMetaObject::invokeMethod(this, &FetchProcess::finished, Qt::QueuedConnection);
    });
    process->start();
    return true;
}

void FetchProcess::finished()
{
    // Null when cancel() ran before the queued call from a failed start arrived.
    QProcess *process = process_;
    if (!process)
        return;
    process_ = nullptr;
    answer_ += process->readAllStandardOutput();
    const bool ran = process->error() != QProcess::FailedToStart;
    // The fetch program exits with 2 for arguments it refuses and 1 when its answer could not be
    // written whole, so output is decoded only after 0.
    const bool exited = ran && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const QString why = !ran ? QStringLiteral("cannot start the fetch program: %1").arg(process->errorString())
                             : QStringLiteral("fetch program ended without an outcome");
    // This may run inside a signal of the process itself, so it is deleted later, from the event
    // loop.
    process->disconnect(this);
    process->deleteLater();
    FetchOutcome outcome = exited ? decode(answer_) : FetchOutcome::Failed(why);
    answer_.clear();
    reportProxy(outcome);
    // done_ is emptied before the call, so a start() from within the callback keeps the Done it
    // sets.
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
        // No finished() signal will come from a process that is not running, so waiting for one
        // would leave it undeleted until its parent goes.
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        // Reaped once it has gone, without waiting for it here.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // A child of this object would be destroyed with it, and QProcess's destructor blocks
        // while a running program ends. Without a parent it can outlive this object and deletes
        // itself through the connection above.
        process->setParent(nullptr);
        process->kill();
    }
}

// The proxy's trouble is the one fetch failure said on stderr: nothing else
// tells a person behind a proxy why no news comes. Once per change, since a
// check runs every five minutes.
void FetchProcess::reportProxy(const FetchOutcome &outcome)
{
    // A failure that is not the proxy's takes neither branch and keeps proxyTrouble_. So a proxy
    // failure, some other failure and the same proxy failure again give one warning, and the next
    // success gives one more.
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
    // A failure wins over anything else set, so exactly one of the four result keys is written.
    QCborMap map;
    // A document read goes back as what was read of it, without the body.
    if (!outcome.ok())
        map.insert(QStringLiteral("failure"), outcome.failure);
    else if (outcome.news)
        map.insert(QStringLiteral("news"), EncodeNews(*outcome.news));
    else if (outcome.status)
        map.insert(QStringLiteral("status"), EncodeStatus(*outcome.status));
    else
        map.insert(QStringLiteral("body"), outcome.body);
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
    const QCborValue news = map.value(QStringLiteral("news"));
    const QCborValue status = map.value(QStringLiteral("status"));
    const QCborValue failure = map.value(QStringLiteral("failure"));
    const QCborValue proxy = map.value(QStringLiteral("proxy"));
    const QCborValue proxyFailed = map.value(QStringLiteral("proxyFailed"));
    // One result key plus the optional ones present. A body with a proxy must have 2 entries; a
    // body and a failure without a proxy also have 2, but known is 1, so that answer is refused.
    const qsizetype known = 1 + (proxy.isUndefined() ? 0 : 1) + (proxyFailed.isUndefined() ? 0 : 1);
    const auto unreadable = [] { return FetchOutcome::Failed(QStringLiteral("fetch program answered something unreadable")); };
    if (error.error != QCborError::NoError || !value.isMap() || map.size() != known
        || !(proxy.isUndefined() || proxy.isString()) || !(proxyFailed.isUndefined() || proxyFailed.isTrue()))
        return unreadable();
    FetchOutcome outcome;
    bool read = false; // one of the four, readable
    // An empty byte array is a valid result, so success is noted in read instead of judged from
    // the contents.
    if (body.isByteArray()) {
        outcome.body = body.toByteArray();
        read = true;
    } else if (news.isMap()) {
        outcome.news = DecodeNews(news);
        read = outcome.news.has_value();
    } else if (status.isMap()) {
        outcome.status = DecodeStatus(status);
        read = outcome.status.has_value();
    } else if (failure.isString() && !failure.toString().isEmpty()) {
        outcome.failure = failure.toString();
        read = true;
    }
    if (!read)
        return unreadable();
    outcome.proxy = proxy.toString();
    outcome.proxyFailed = proxyFailed.isTrue() && !outcome.ok();
    return outcome;
}

} // namespace pelkora
