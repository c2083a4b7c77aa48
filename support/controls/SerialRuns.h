// A window's runs of work on its own thread, one at a time.
//
// A run's message boxes, and the queue peeks of KeepResponsive, let events
// through while the run is in progress. So a request for another run that
// arrives then is carried out after it, never inside it, and a close asked
// for then waits for the run's end. An exception that escapes a run is
// reported and goes no further: it must never escape an event handler.
#pragma once

#include <functional>
#include <string>

namespace kel {

class TSerialRuns {
 public:
  struct THooks {
    std::function<void()> requestAgain;  // asks for a run later (arms the window's one-shot timer)
    std::function<void()> close;         // closes the window
    std::function<void(const std::string& text)> reportError;
  };

  explicit TSerialRuns(THooks hooks);

  bool Running() const { return FRunning; }

  // Runs `work` to its end, or keeps the request for afterwards when a run is
  // in progress. After the run, a request made meanwhile is asked for again;
  // otherwise a close asked for meanwhile is done.
  void Run(const std::function<void()>& work);

  // For the window's close handler: true when the window may close now;
  // during a run false, and the close is done when the run has ended.
  bool MayClose();

 private:
  THooks FHooks;
  bool FRunning = false;
  bool FRunRequestedDuringRun = false;
  bool FCloseRequestedDuringRun = false;
};

}  // namespace kel
