/*
 * Parses a fetched body into news or status, as ReadAs asks; a failed outcome returns early and
 * its body is not parsed.
 */
#include "feed/readfetched.h"

namespace pelkora {

FetchOutcome ReadFetched(FetchOutcome outcome, ReadAs as)
{
    if (!outcome.ok())
        return outcome;
    switch (as) {
    case ReadAs::Body:
        break;
    case ReadAs::NewsDocument:
        outcome.news = ReadNewsDocument(outcome.body);
        break;
    case ReadAs::StatusDocument:
        outcome.status = ReadStatusDocument(outcome.body);
        break;
    }
    return outcome;
}

} // namespace pelkora
