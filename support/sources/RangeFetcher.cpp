#include "sources/RangeFetcher.h"

#include "sources/S3Location.h"

#include <cinttypes>
#include <cstdio>

namespace kel {
namespace {

using EOutcome = TAttempt::EOutcome;

struct TContentRange {
  std::uint64_t First = 0, Last = 0;
  std::optional<std::uint64_t> Total;
};

std::optional<TContentRange> ParseContentRange(const std::string& value) {
  TContentRange range;
  std::uint64_t total = 0;
  int used = 0;
  if (std::sscanf(value.c_str(), "bytes %" SCNu64 "-%" SCNu64 "/%n", &range.First, &range.Last, &used) != 2 || !used ||
      range.Last < range.First) {
    return std::nullopt;
  }
  if (std::sscanf(value.c_str() + used, "%" SCNu64, &total) == 1) range.Total = total;
  return range;
}

// A 206 must hold exactly the range asked, shortened only by the file's end.
TAttempt CheckPartial(const THttpResponse& response, std::uint64_t first, std::uint64_t last, TFetchedRange& fetched) {
  const std::optional<TContentRange> range = ParseContentRange(response.ContentRange);
  const bool endsRight = range && (range->Last == last || (range->Total && range->Last + 1 == *range->Total));
  if (!range || range->First != first || range->Last > last || !endsRight) {
    const std::string answered = response.ContentRange.empty() ? "no Content-Range" : "'" + response.ContentRange + "'";
    return Failed(EOutcome::Lasting, "the server answered " + answered + " to a request for bytes " +
                                         std::to_string(first) + "-" + std::to_string(last));
  }
  const std::uint64_t length = range->Last - range->First + 1;
  if (response.Body.size() != length) {
    return Failed(EOutcome::Temporary, "body cut short after " + std::to_string(response.Body.size()) + " of " +
                                           std::to_string(length) + " bytes");
  }
  fetched.Start = first;
  fetched.Bytes = response.Body;
  fetched.FileSize = range->Total;
  return {};
}

TAttempt CheckWhole(const THttpResponse& response, std::uint64_t first, std::uint64_t last, TFetchedRange& fetched) {
  if (response.End == THttpResponse::EEnd::TooLong) {
    return Failed(EOutcome::Lasting, "the server does not serve byte ranges (it answered bytes " + std::to_string(first) +
                                         "-" + std::to_string(last) + " with the whole file, larger than that)");
  }
  fetched.Start = 0;
  fetched.Bytes = response.Body;
  fetched.FileSize = response.Body.size();
  return {};
}

// What an answer cut short brought of the range asked from `from`, kept so
// that the retry asks for the rest only: a large request cut near its end
// then costs its missing part, not the whole again. True when it kept any.
bool KeepReceived(const THttpResponse& response, std::uint64_t from, std::uint64_t last, std::string& kept) {
  const std::optional<TContentRange> range = ParseContentRange(response.ContentRange);
  if (response.Status != 206 || !range || range->First != from || response.Body.size() > last - from + 1) return false;
  kept += response.Body;
  return !response.Body.empty();
}

// An answer cut short, told of the whole range: what all answers brought.
TAttempt CutShort(std::size_t kept, std::uint64_t first, std::uint64_t last) {
  return Failed(EOutcome::Temporary,
                "body cut short after " + std::to_string(kept) + " of " + std::to_string(last - first + 1) + " bytes");
}

}  // namespace

TRangeFetcher::TRangeFetcher(TRemoteLocation location, const THttpLimits& limits, TRetryPolicy policy)
    : FLocation(std::move(location)), FSession(limits), FPolicy(policy) {}

TAttempt TRangeFetcher::Refused(std::uint64_t first, TAttempt verdict, TFetchedRange& fetched) const {
  if (verdict.Status == 416 && first == 0) {  // an empty file has no byte 0
    fetched = {};
    fetched.FileSize = 0;
    return {};
  }
  if (verdict.Status == 403 && FLocation.S3) verdict.Reason += "; " + S3AccessHint(FLocation);
  return verdict;
}

TAttempt TRangeFetcher::Attempt(std::uint64_t first, std::uint64_t last, std::string& kept, TFetchedRange& fetched) {
  const std::uint64_t from = first + kept.size();
  THttpRequest request{FLocation.Url, FLocation.Headers, FLocation.AwsSigV4, FLocation.Credentials,
                       std::make_pair(from, last), static_cast<std::size_t>(last - from + 1)};
  const THttpResponse response = FSession.Get(request);
  TAttempt verdict = JudgeTransfer(response, last - from + 1);
  if (verdict.Outcome == EOutcome::Done) {
    if (response.Status == 200) return CheckWhole(response, from, last, fetched);
    if (response.Status != 206)
      return Failed(EOutcome::Lasting, "unexpected HTTP " + std::to_string(response.Status) + " to a range request");
    verdict = CheckPartial(response, from, last, fetched);
  }
  // Cut short by the link or by the server: the transfer's verdict or the body's.
  if (verdict.Outcome == EOutcome::Temporary && KeepReceived(response, from, last, kept))
    return CutShort(kept.size(), first, last);
  if (verdict.Outcome != EOutcome::Done) return Refused(from, verdict, fetched);
  fetched.Start = first;
  fetched.Bytes.insert(0, kept);
  return verdict;
}

bool TRangeFetcher::Fetch(std::uint64_t first, std::uint64_t last, TFetchedRange& fetched, TRemoteFailure& failure) {
  std::string kept;  // what answers cut short brought, in order from `first`
  const TAttempt outcome = Retrying(FPolicy, [&] { return Attempt(first, last, kept, fetched); });
  if (outcome.Outcome == EOutcome::Done) return true;
  failure = FailureOf(outcome, FLocation.Shown);
  return false;
}

}  // namespace kel
