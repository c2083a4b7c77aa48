// What became of one input of a batch, as a command hands it back to the
// batch loop, and the exit status that the outcomes of a whole batch give.
#pragma once

#include <string>
#include <vector>

namespace kel {

enum class TInputStatus { Written, Skipped, Failed };

struct TInputOutcome {
  TInputStatus status = TInputStatus::Failed;
  // Every file written: the picture and its side files.
  std::vector<std::string> outputs;
  // Why it failed; empty unless it failed. The batch loop fills it from
  // what the command said on standard error when the command leaves it empty.
  std::string reason;
  // A failure whose cause may be gone at a later try: disk full, quota, memory.
  bool temporary = false;

  static TInputOutcome Written(std::vector<std::string> outputs) {
    return {TInputStatus::Written, std::move(outputs), {}, false};
  }
  static TInputOutcome Skipped() { return {TInputStatus::Skipped, {}, {}, false}; }
  static TInputOutcome Failed(std::string reason = {}, bool temporary = false) {
    return {TInputStatus::Failed, {}, std::move(reason), temporary};
  }
};

// The status's word in reports: "written", "skipped", "failed".
const char* StatusWord(TInputStatus status);

// True for an error number whose cause a later try may not meet: no space on
// the device (ENOSPC), quota exceeded (EDQUOT), out of memory (ENOMEM), a
// network that timed out, reset or refused (ETIMEDOUT, ECONNRESET,
// ECONNREFUSED: a remote read given up after its retries).
bool IsTemporaryError(int errorNumber);

// The exit status that schedulers read: 0 when every input was written or
// skipped, 75 (EX_TEMPFAIL) when every failure was temporary, so a retry can
// help, else 1.
constexpr int kExitTemporaryFailure = 75;

class TBatchTally {
 public:
  void Add(const TInputOutcome& outcome);
  int ExitStatus() const;

 private:
  bool FAnyBad = false;
  bool FAnyTemporary = false;
};

// The files among `candidates` that exist, in order: how a command tells what
// a successful run wrote until its run reports that itself.
std::vector<std::string> ExistingFiles(const std::vector<std::string>& candidates);

}  // namespace kel
