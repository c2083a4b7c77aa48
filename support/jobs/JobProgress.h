// What a running job tells its front (a window, a command, a test), and how
// the front asks it to stop. A job runs on whatever thread the front gives
// it; it never touches a window. Its reports say what the run is doing (a
// status text for one of the window's lines), how far it is, that the
// picture changed, and what the user must be told; the front decides how
// they look: a window's labels, caption and message boxes, a console's
// standard output and error.
#pragma once

#include "core/WorkMeter.h"

#include <memory>
#include <mutex>
#include <string>

namespace kel {

// The status lines of a window: the main one, the save line under it, and
// the statistics that the save line shows as its hint.
enum class TStatusLine { Main, Save, Statistics };

// A status text. `Reading` names what the run reads from now on (a window
// puts it into its caption); empty when the text is no new reading.
struct TStage {
  TStatusLine Line = TStatusLine::Main;
  std::string Text;
  std::string Reading = {};
};

// What the user must be told apart from the status lines.
struct TNotice {
  enum TKind {
    Message,  // modal in a window: the run waits until it is closed; a warning on a console
    Success,  // closes a run that wrote its file: modal in a window, progress on a console
    Failure,  // a status text that tells of a failure
    Reason,   // why the failure told next happened, naming the file: for consoles, not windows
    Warning,  // the run goes on: a warning on a console, a status text in a window
    Beep,     // the desktop's default sound
  };
  TKind Kind = Message;
  std::string Text = {};
  // Failure: the line it goes to, and the text a console prints instead when
  // the window's text leans on the window ("see log").
  TStatusLine Line = TStatusLine::Main;
  std::string ConsoleText = {};
};

class TJobProgress {
 public:
  virtual ~TJobProgress() = default;
  virtual void Stage(const TStage& stage) = 0;
  // How much of the run is done, from 0 to 1. May come from several threads
  // at once, and a little out of order: a front shows the largest so far.
  virtual void Fraction(double done) = 0;
  // The picture was drawn into (the converter's runs).
  virtual void PictureChanged() {}
  virtual void Notice(const TNotice& notice) = 0;
  // Whether the run is to stop. Asked between tiles, rows and strips, from
  // several threads at once.
  virtual bool Cancelled() const = 0;
};

// A meter that reports to `progress` and is cancelled with it; `progress`
// must outlive it. Work is reported by the thread that finishes it, and two
// threads may finish in one order and report in the other: a report that
// would go back is dropped, so the fractions told only grow.
inline TWorkMeter MeterOf(TJobProgress& progress) {
  struct TLastReport {
    std::mutex lock;
    double done = 0;
  };
  auto last = std::make_shared<TLastReport>();
  return TWorkMeter(
      [&progress, last](double done) {
        const std::lock_guard<std::mutex> guard(last->lock);
        if (done < last->done) return;
        last->done = done;
        progress.Fraction(done);
      },
      [&progress] { return progress.Cancelled(); });
}

}  // namespace kel
