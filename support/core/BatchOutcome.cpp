/*
 * Folds a batch's outcomes into one exit status through two flags that are only ever set, so the
 * order of Add calls does not matter.
 */
#include "core/BatchOutcome.h"

#include "core/Paths.h"

#include <algorithm>
#include <cerrno>

namespace kel {

const char* StatusWord(TInputStatus status) {
  switch (status) {
    case TInputStatus::Written:
      return "written";
    case TInputStatus::Skipped:
      return "skipped";
    case TInputStatus::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumeration, which then reads as a failure.
  return "failed";
}

bool IsTemporaryError(int errorNumber) {
  return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == ENOMEM || errorNumber == ETIMEDOUT ||
         errorNumber == ECONNRESET || errorNumber == ECONNREFUSED;
}

void TBatchTally::Add(const TInputOutcome& outcome) {
  if (outcome.status != TInputStatus::Failed) return;
  if (outcome.temporary) FAnyTemporary = true;
  else FAnyBad = true;
}

int TBatchTally::ExitStatus() const {
  // One lasting failure outweighs the temporary ones: one of each gives 1, temporary ones alone
  // give 75.
  if (FAnyBad) return 1;
  return FAnyTemporary ? kExitTemporaryFailure : 0;
}

std::vector<std::string> ExistingFiles(const std::vector<std::string>& candidates) {
  std::vector<std::string> existing;
  for (const std::string& path : candidates)
    if (FileExists(path) && std::find(existing.begin(), existing.end(), path) == existing.end())
      existing.push_back(path);
  return existing;
}

}  // namespace kel
