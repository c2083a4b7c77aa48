// What one HTTP attempt came to, in the classes that decide whether to try
// again: done, a passing failure (refused, timed out, reset, a body cut
// short, HTTP 429 or 5xx), a lasting one (404, 403, a bad certificate), or
// cancelled. The reason is in words a user can act on.
#pragma once

#include "sources/HttpSession.h"
#include "sources/RemoteFailure.h"

#include <cstdint>
#include <string>

namespace kel {

struct TAttempt {
  enum class EOutcome { Done, Temporary, Lasting, Cancelled };
  EOutcome Outcome = EOutcome::Done;
  std::string Reason;
  long Status = 0;  // the HTTP status, when the failure is one
};

// The verdict on the transfer itself and its status; a 2xx that arrived
// whole is Done, and the caller then checks what it holds. `expected` is the
// body length asked for (0 when unknown), to tell how short a cut body was.
TAttempt JudgeTransfer(const THttpResponse& response, std::uint64_t expected);

TAttempt Failed(TAttempt::EOutcome outcome, std::string reason);

// The failure reported for an attempt that did not end Done.
TRemoteFailure FailureOf(const TAttempt& attempt, const std::string& shownUrl);

}  // namespace kel
