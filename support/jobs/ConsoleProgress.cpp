#include "jobs/ConsoleProgress.h"

#include "core/Interrupts.h"

#include <algorithm>
#include <iostream>

namespace kel {

TConsoleProgress::TConsoleProgress(const TConsole& console, bool quiet, bool fractionLine)
    : FConsole(console), FFractionLine(fractionLine && !quiet), FTerm(std::cout) {}

void TConsoleProgress::StartInput(const std::string&) {
  const std::lock_guard<std::mutex> guard(FLock);
  FReasons.clear();
  FShown.clear();
  FMessagesTold.clear();
  if (FFractionLine) FTerm.Update(0);
}

void TConsoleProgress::EndInput(bool completed) {
  const std::lock_guard<std::mutex> guard(FLock);
  if (FFractionLine) FTerm.Finish(completed);
}

void TConsoleProgress::Stage(const TStage& stage) {
  if (!FFractionLine) Tell(stage.Text);
}

void TConsoleProgress::Fraction(double done) {
  if (!FFractionLine) return;
  const std::lock_guard<std::mutex> guard(FLock);
  FTerm.Update(done);
}

// A text shown once, as a window would keep showing it.
void TConsoleProgress::Tell(const std::string& text) {
  const std::lock_guard<std::mutex> guard(FLock);
  if (text == FShown) return;
  FShown = text;
  FConsole.Progress(text);
}

// The problem, then every reason told for it.
void TConsoleProgress::Problem(const std::string& text) {
  const std::lock_guard<std::mutex> guard(FLock);
  FConsole.Problem(text);
  for (const std::string& reason : FReasons) FConsole.Problem("  " + reason);
  FReasons.clear();
}

bool TConsoleProgress::ToldBefore(const std::string& message) {
  const std::lock_guard<std::mutex> guard(FLock);
  if (std::find(FMessagesTold.begin(), FMessagesTold.end(), message) != FMessagesTold.end()) return true;
  FMessagesTold.push_back(message);
  return false;
}

void TConsoleProgress::Notice(const TNotice& notice) {
  switch (notice.Kind) {
    case TNotice::Message:
      // Each band of a set asks for the same message (a crop that does not
      // fit them all): a window shows it per band, a console once an input.
      if (ToldBefore(notice.Text)) return;
      Problem(notice.Text);
      return;
    case TNotice::Failure:
      Problem(notice.ConsoleText.empty() ? notice.Text : notice.ConsoleText);
      return;
    case TNotice::Success:
      if (!FFractionLine) Tell(notice.Text);
      return;
    case TNotice::Reason: {
      const std::lock_guard<std::mutex> guard(FLock);
      if (!notice.Text.empty()) FReasons.push_back(notice.Text);
      return;
    }
    case TNotice::Warning: {
      if (ToldBefore(notice.Text)) return;
      const std::lock_guard<std::mutex> guard(FLock);
      FConsole.Problem(notice.Text);  // the reasons kept are a failure's, told with it
      return;
    }
    case TNotice::Beep:
      return;
  }
}

bool TConsoleProgress::Cancelled() const { return CaughtInterrupt() != 0; }

}  // namespace kel
