// One byte range of a remote file, fetched with retries and checked: the
// Content-Range must be the range asked, and the body whole; a retry after
// an answer cut short asks only for what it did not bring. A server that
// ignores ranges and answers with the whole file is accepted only when the
// whole file fits in what was asked for (so no more is ever received), and
// refused otherwise: wrong bytes are never returned.
#pragma once

#include "sources/HttpSession.h"
#include "sources/RemoteFailure.h"
#include "sources/RemoteUrl.h"
#include "sources/Retrying.h"

#include <cstdint>
#include <string>

namespace kel {

struct TFetchedRange {
  std::uint64_t Start = 0;  // of Bytes in the file
  std::string Bytes;
  std::optional<std::uint64_t> FileSize;  // when the answer told it
};

class TRangeFetcher {
 public:
  TRangeFetcher(TRemoteLocation location, const THttpLimits& limits, TRetryPolicy policy);

  // Bytes `first` to `last` (inclusive), fewer when the file ends sooner.
  bool Fetch(std::uint64_t first, std::uint64_t last, TFetchedRange& fetched, TRemoteFailure& failure);

  const TRemoteLocation& Location() const { return FLocation; }

 private:
  // Asks for the part of `first`..`last` after `kept`, which grows by what
  // an answer cut short brought.
  TAttempt Attempt(std::uint64_t first, std::uint64_t last, std::string& kept, TFetchedRange& fetched);
  TAttempt Refused(std::uint64_t first, TAttempt verdict, TFetchedRange& fetched) const;

  TRemoteLocation FLocation;
  THttpSession FSession;
  TRetryPolicy FPolicy;
};

}  // namespace kel
