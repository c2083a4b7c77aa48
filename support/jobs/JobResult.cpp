/*
 * Merges the results of an input's parts and turns the total into what a batch records. Add folds
 * in one part at a time, ranking the statuses, and OutcomeOf translates the sum. A
 * TRemoteTemporaries must be made before the run whose result it marks, as it compares failure
 * counts from then and now.
 */
#include "jobs/JobResult.h"

#include "sources/RemoteFailure.h"

#include <cerrno>

namespace kel {
namespace {

// Cancelled outranks Failed outranks Written outranks Skipped: one failed
// granule fails the product, one written one makes it written.
int Rank(TJobResult::TStatus status) {
  switch (status) {
    case TJobResult::Cancelled: return 5;
    case TJobResult::Failed: return 4;
    case TJobResult::NotConverted: return 3;
    case TJobResult::Written: return 2;
    case TJobResult::Skipped: return 1;
    // The lowest rank, and the status a fresh result starts with, so a first part of any other
    // status replaces it.
    case TJobResult::NoInput: return 0;
  }
  return 0;
}

}  // namespace

void TJobResult::Add(const TJobResult& part) {
  if (Rank(part.Status) > Rank(Status)) Status = part.Status;
  Outputs.insert(Outputs.end(), part.Outputs.begin(), part.Outputs.end());
  // Reason and number are taken together, so that the number belongs to the reason kept.
  if (Reason.empty()) {
    Reason = part.Reason;
    ErrorNumber = part.ErrorNumber;
  }
}

TInputOutcome OutcomeOf(const TJobResult& result) {
  switch (result.Status) {
    case TJobResult::Written: return TInputOutcome::Written(result.Outputs);
    case TJobResult::Skipped: return TInputOutcome::Skipped();
    case TJobResult::Cancelled: return TInputOutcome::Failed("Stopped by a signal");
    case TJobResult::Failed:
    case TJobResult::NoInput:
    case TJobResult::NotConverted: break;
  }
  return TInputOutcome::Failed(result.Reason, IsTemporaryError(result.ErrorNumber));
}

TRemoteTemporaries::TRemoteTemporaries()
    : FTemporaries(TemporaryRemoteFailures()), FLastings(LastingRemoteFailures()) {}

TJobResult TRemoteTemporaries::Marked(TJobResult result) const {
  // With temporary failures gone from 3 to 5 and lasting ones still at 1, the result is marked;
  // had the lasting count moved to 2, it would keep 0.
  if (result.Status == TJobResult::Failed && result.ErrorNumber == 0 && TemporaryRemoteFailures() != FTemporaries &&
      LastingRemoteFailures() == FLastings)
    result.ErrorNumber = ETIMEDOUT;
  return result;
}

}  // namespace kel
