#include "controls/SerialRuns.h"

#include <exception>
#include <utility>

namespace kel {

TSerialRuns::TSerialRuns(THooks hooks) : FHooks(std::move(hooks)) {}

void TSerialRuns::Run(const std::function<void()>& work) {
  if (FRunning) {
    FRunRequestedDuringRun = true;
    return;
  }
  FRunning = true;
  // The report is part of the run: its message box lets events through too.
  try {
    work();
  } catch (const std::exception& error) {
    FHooks.reportError(error.what());
  } catch (...) {
    FHooks.reportError("Unknown error");
  }
  FRunning = false;
  // In the order that loses nothing: the request made meanwhile is carried
  // out first; a close asked for meanwhile stays asked for until after it.
  if (FRunRequestedDuringRun) {
    FRunRequestedDuringRun = false;
    FHooks.requestAgain();
  } else if (FCloseRequestedDuringRun) {
    FCloseRequestedDuringRun = false;
    FHooks.close();
  }
}

bool TSerialRuns::MayClose() {
  if (!FRunning) return true;
  FCloseRequestedDuringRun = true;
  return false;
}

}  // namespace kel
