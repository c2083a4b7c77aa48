// Planetary Computer blobs (https://ACCOUNT.blob.core.windows.net/...) are
// read with a SAS token of their collection: fetched from the SAS API,
// GET {PC_SAS_API, default https://planetarycomputer.microsoft.com/api/sas/v1/token}/COLLECTION,
// appended as the href's query, and kept per collection until shortly
// before it expires, so a batch asks once. Hrefs that carry a signature
// already, and hrefs of other hosts, are left as they are.
#pragma once

#include "sources/HttpSession.h"
#include "sources/RemoteFailure.h"
#include "sources/RemoteUrl.h"
#include "sources/Retrying.h"

#include <string>

namespace kel {

// The collection of an href read later through GDAL or TInputBytes, which
// pass no options: a STAC item's reader notes it for each asset's href.
void NoteHrefCollection(const std::string& href, const std::string& collection);
std::string NotedCollection(const std::string& href);

// Whether `url` is a blob of Azure storage without a signature.
bool NeedsPcToken(const std::string& url);

// Signs `location` with the token of `collection`; false, with `failure`
// naming the SAS API, when no token could be had.
bool SignPcHref(TRemoteLocation& location, const std::string& collection, const THttpLimits& limits,
                const TRetryPolicy& policy, TRemoteFailure& failure);

}  // namespace kel
