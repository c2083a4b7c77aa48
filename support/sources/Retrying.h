// Trying an HTTP attempt again after a passing failure, a few times with a
// short backoff that doubles, and not at all once the run is cancelled.
#pragma once

#include "sources/TransferVerdict.h"

#include <chrono>
#include <functional>

namespace kel {

struct TRetryPolicy {
  int Attempts = 4;
  std::chrono::milliseconds FirstBackoff{250};
};

// The first attempt that is Done, Lasting or Cancelled, or the last of
// `policy.Attempts` temporary ones, its reason telling how many were made.
TAttempt Retrying(const TRetryPolicy& policy, const std::function<TAttempt()>& attempt);

}  // namespace kel
