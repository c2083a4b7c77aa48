/*
 * Runs an attempt until its outcome is not temporary, the attempts run out or a cancel arrives
 * during a pause.
 */
#include "sources/Retrying.h"

#include "sources/RemoteCancel.h"

#include <thread>

namespace kel {
namespace {

// Sleeps in short steps, so a cancel is not kept waiting; false when cancelled.
bool Wait(std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    if (RemoteReadCancelled()) return false;
    std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(20)));
  }
  // Catches a cancel that came during the last sleep.
  return !RemoteReadCancelled();
}

}  // namespace

TAttempt Retrying(const TRetryPolicy& policy, const std::function<TAttempt()>& attempt) {
  std::chrono::milliseconds pause = policy.FirstBackoff;
  for (int made = 1;; ++made) {
    TAttempt outcome = attempt();
    if (outcome.Outcome != TAttempt::EOutcome::Temporary) return outcome;
    // Checked after the attempt, so at least one is made even when Attempts is 0.
    if (made >= policy.Attempts) {
      outcome.Reason += " (gave up after " + std::to_string(made) + (made == 1 ? " attempt)" : " attempts)");
      return outcome;
    }
    if (!Wait(pause)) return Failed(TAttempt::EOutcome::Cancelled, "cancelled (" + outcome.Reason + " before)");
    // With the defaults, four attempts are spaced by 250, 500 and 1000 ms.
    pause *= 2;
  }
}

}  // namespace kel
