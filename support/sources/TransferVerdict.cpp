/*
 * Sorts the end of an HTTP transfer into outcomes, which Retrying acts on and FailureOf turns into
 * a failure naming the URL. JudgeTransfer looks first at how the transfer ended and only then at
 * the HTTP status, since a broken transfer may already have received a good status.
 */
#include "sources/TransferVerdict.h"

#include <curl/curl.h>

#include <cerrno>

namespace kel {
namespace {

using EOutcome = TAttempt::EOutcome;

// The system's reason when it has one, as it says more than libcurl's words.
std::string Connecting(const THttpResponse& response) {
  if (response.SystemError == ECONNREFUSED) return "connection refused";
  if (response.SystemError == ETIMEDOUT) return "timed out connecting";
  if (response.SystemError == EHOSTUNREACH || response.SystemError == ENETUNREACH) return "no route to the host";
  return "cannot connect (" + response.NetworkReason + ")";
}

std::string Broken(const THttpResponse& response) {
  if (response.SystemError == ECONNRESET) return "connection reset";
  return "connection broken (" + response.NetworkReason + ")";
}

// An `expected` of 0 means the length is not known, and the message then gives only what arrived:
// "after 10 bytes" and not "after 10 of 100 bytes".
std::string CutShort(const THttpResponse& response, std::uint64_t expected) {
  std::string reason = "body cut short after " + std::to_string(response.Body.size());
  return reason + (expected ? " of " + std::to_string(expected) + " bytes" : " bytes");
}

TAttempt NetworkVerdict(const THttpResponse& response, std::uint64_t expected) {
  const std::string& said = response.NetworkReason;
  switch (response.CurlCode) {
    case CURLE_COULDNT_CONNECT:
      return Failed(EOutcome::Temporary, Connecting(response));
    case CURLE_OPERATION_TIMEDOUT:
      return Failed(EOutcome::Temporary, "timed out (" + said + ")");
    case CURLE_PARTIAL_FILE:
      return Failed(EOutcome::Temporary, CutShort(response, expected));
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return Failed(EOutcome::Temporary, Broken(response));
    case CURLE_GOT_NOTHING:
      return Failed(EOutcome::Temporary, "the server closed the connection without an answer");
    // Name lookups also fail when the network or a resolver is briefly down, so they are worth
    // another attempt, although a misspelt host then uses up all attempts too.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Failed(EOutcome::Temporary, "cannot resolve the host name (" + said + ")");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Failed(EOutcome::Temporary, said);
    // Other codes, such as a malformed URL or a certificate that fails verification, are not
    // expected to change on a retry.
    default:
      return Failed(EOutcome::Lasting, said);
  }
}

TAttempt StatusVerdict(long status) {
  TAttempt attempt;
  attempt.Status = status;
  attempt.Reason = "HTTP " + std::to_string(status);
  if (status == 404) attempt.Reason += " (not found)";
  if (status == 403) attempt.Reason += " (access denied)";
  if (status == 401) attempt.Reason += " (the server wants credentials)";
  // Too many requests and server errors may pass. Everything else that gets here is lasting,
  // including a 3xx answer, as JudgeTransfer sends all statuses outside 200 to 299.
  attempt.Outcome = status == 429 || status >= 500 ? EOutcome::Temporary : EOutcome::Lasting;
  return attempt;
}

}  // namespace

// Status keeps its default here; StatusVerdict is where it gets set.
TAttempt Failed(TAttempt::EOutcome outcome, std::string reason) {
  TAttempt attempt;
  attempt.Outcome = outcome;
  attempt.Reason = std::move(reason);
  return attempt;
}

TAttempt JudgeTransfer(const THttpResponse& response, std::uint64_t expected) {
  using EEnd = THttpResponse::EEnd;
  switch (response.End) {
    case EEnd::Cancelled:
      return Failed(EOutcome::Cancelled, "cancelled");
    case EEnd::Stalled:
      return Failed(EOutcome::Temporary, "timed out (the server sent nothing for too long)");
    case EEnd::NetworkError:
      return NetworkVerdict(response, expected);
    // A body longer than wanted is no failure at this point: it is judged by its status, like a
    // complete one.
    case EEnd::TooLong:
    case EEnd::Complete:
      break;
  }
  if (response.Status < 200 || response.Status >= 300) return StatusVerdict(response.Status);
  return {};
}

// Any outcome but Temporary and Cancelled maps to Lasting, a successful one too, so call this only
// for an attempt that failed.
TRemoteFailure FailureOf(const TAttempt& attempt, const std::string& shownUrl) {
  const ERemoteFailure kind = attempt.Outcome == EOutcome::Temporary  ? ERemoteFailure::Temporary
                              : attempt.Outcome == EOutcome::Cancelled ? ERemoteFailure::Cancelled
                                                                       : ERemoteFailure::Lasting;
  return RemoteFailure(kind, shownUrl, attempt.Reason);
}

}  // namespace kel
