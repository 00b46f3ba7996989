#pragma once
#include "feed/fetchoutcome.h"
#include "feed/transfer.h"

namespace pelkora {

// A fetched body read as the document it was asked for: the outcome with its
// news or status filled in (the body kept). A failed fetch, or one asked for
// its body alone, comes back as it was.
FetchOutcome ReadFetched(FetchOutcome outcome, ReadAs as);

} // namespace pelkora
