// libFuzzer target: reading a status document and the lenient number rule.
#include "feed/fetchprocess.h"
#include "feed/newsfeed.h"
#include "feed/numberread.h"
#include "feed/readfetched.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace pelkora;
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    NewsFeed feed;
    feed.FeedLoaded = -1;
    QString reason;
    // As the fetch program reads it and hands it over.
    const FetchOutcome handed
        = FetchProcess::decode(FetchProcess::encode(ReadFetched({ body, {} }, ReadAs::StatusDocument)));
    if (!handed.status)
        std::abort();
    const qint64 counter = feed.finishStatusFetch(handed, &reason);
    if (!reason.isEmpty() && (counter != 0 || feed.FeedLoaded != 0))
        std::abort(); // a failed read is 0 and clears the flag
    if (std::isnan(ReadNumber(std::string_view(body.constData(), static_cast<std::size_t>(body.size())))))
        std::abort();
    return 0;
}
