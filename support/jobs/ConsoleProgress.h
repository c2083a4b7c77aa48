// A run's reports on a console, for both headless commands: status texts on
// standard output (each once, when it changes), warnings and failures on
// standard error with the reasons told for them indented under each, and
// with --progress GDAL's progress line in place of the status texts. The
// run is cancelled by Ctrl+C or SIGTERM (core/Interrupts.h).
#pragma once

#include "core/BatchCommand.h"
#include "jobs/JobProgress.h"
#include "jobs/TermProgress.h"

#include <mutex>
#include <string>
#include <vector>

namespace kel {

class TConsoleProgress final : public TJobProgress {
 public:
  // `fractionLine`: --progress. Nothing goes to standard output with a quiet console.
  TConsoleProgress(const TConsole& console, bool quiet, bool fractionLine);

  // The input the next run converts; its progress line starts anew.
  void StartInput(const std::string& path);
  // Ends the input's progress line, with " - done." when its run `completed`.
  void EndInput(bool completed);

  void Stage(const TStage& stage) override;
  void Fraction(double done) override;
  void Notice(const TNotice& notice) override;
  bool Cancelled() const override;

 private:
  void Tell(const std::string& text);
  void Problem(const std::string& text);
  // Whether `message` was told for this input already; it is from now on.
  bool ToldBefore(const std::string& message);

  const TConsole& FConsole;
  bool FFractionLine;
  std::mutex FLock;  // the fraction comes from the decoders' threads
  TTermProgress FTerm;
  std::string FShown;
  std::vector<std::string> FReasons;
  std::vector<std::string> FMessagesTold;  // this input's messages, each printed once
};

}  // namespace kel
