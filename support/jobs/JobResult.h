// What a run of a job made of one input.
#pragma once

#include "core/BatchOutcome.h"

#include <string>
#include <utility>
#include <vector>

namespace kel {

struct TJobResult {
  enum TStatus {
    Written,       // every output was written (some may have been left alone)
    Skipped,       // every output was there already and was left alone
    Failed,        // something was not written; the user was told why
    Cancelled,     // stopped on request; nothing further was written
    NoInput,       // nothing at that path: nothing was done or shown
    NotConverted,  // a file of no kind that is converted: nothing was written
  };
  TJobResult() = default;
  TJobResult(TStatus status, std::vector<std::string> outputs = {}, std::string reason = {}, int errorNumber = 0)
      : Status(status), Outputs(std::move(outputs)), Reason(std::move(reason)), ErrorNumber(errorNumber) {}

  TStatus Status = NoInput;
  // Every file written: the pictures and their side files, in order.
  std::vector<std::string> Outputs;
  // Why the first failure happened; empty when nothing failed.
  std::string Reason;
  // The system's error number behind that failure (ENOSPC, say), when it came
  // from one; 0 otherwise.
  int ErrorNumber = 0;

  // Adds a later part's result (another granule's): outputs add up, the
  // worst status stays, the first reason stays.
  void Add(const TJobResult& part);
};

// The outcome a batch records for a run's result: its outputs when
// written, its reason when it failed, and whether the failure is temporary.
TInputOutcome OutcomeOf(const TJobResult& result);

// Counts the remote reads that failed while it lives: a failed result of its
// run that has no error number of its own, whose reads failed for passing
// reasons only (a 404 will fail again), takes ETIMEDOUT, which a batch
// counts as temporary (its exit 75).
class TRemoteTemporaries {
 public:
  TRemoteTemporaries();
  TJobResult Marked(TJobResult result) const;

 private:
  unsigned FTemporaries, FLastings;
};

}  // namespace kel
