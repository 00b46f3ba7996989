// pelkora-fetch: one transfer, started by the resident program for each
// fetch so that the resident maps no HTTP or TLS library between fetches.
// Arguments: total time (ms), body, header and redirect limits, what to hand
// back (body, news or status: the body, or the document read from it, so
// that the resident maps no XML reader), the address. Writes one CBOR map to
// its standard output (FetchProcess reads it).
#include "feed/curltransfer.h"
#include "feed/fetchprocess.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

using namespace pelkora;

namespace {

std::optional<TransferLimits> limitsFrom(const QStringList &args)
{
    bool ok[4] {};
    TransferLimits limits;
    limits.total = std::chrono::milliseconds(args.value(1).toLongLong(&ok[0]));
    limits.maxBody = args.value(2).toULongLong(&ok[1]);
    limits.maxHeader = args.value(3).toULongLong(&ok[2]);
    limits.maxRedirects = args.value(4).toInt(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || limits.total.count() <= 0 || limits.maxRedirects < 0)
        return std::nullopt;
    const QString read = args.value(5);
    if (read == u"news")
        limits.read = ReadAs::NewsDocument;
    else if (read == u"status")
        limits.read = ReadAs::StatusDocument;
    else if (read != u"body")
        return std::nullopt;
    return limits;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto limits = limitsFrom(args);
    if (args.size() != 7 || !limits) {
        std::fprintf(stderr, "usage: pelkora-fetch TOTAL_MS MAX_BODY MAX_HEADER MAX_REDIRECTS body|news|status URL\n"
                             "(started by pelkora for each fetch; writes the outcome as CBOR)\n");
        return 2;
    }
    CurlTransfer transfer;
    std::optional<FetchOutcome> outcome;
    transfer.start(QUrl(args.at(6), QUrl::StrictMode), *limits, [&](FetchOutcome o) {
        outcome = std::move(o);
        QCoreApplication::quit();
    });
    if (!outcome)
        app.exec();
    const QByteArray answer = FetchProcess::encode(*outcome);
#ifdef Q_OS_WIN
    // The answer is binary: no line ends turned into CR LF on the way out.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const bool written = std::fwrite(answer.constData(), 1, answer.size(), stdout) == std::size_t(answer.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
