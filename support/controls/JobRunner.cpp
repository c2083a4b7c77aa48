/*
 * Runs a job on a worker thread and brings its reports back to the window's thread through Post,
 * one queue for all of them, with the call to Finish queued last. FRunning belongs to the window's
 * thread alone, while FCancelled is atomic because both threads use it. A modal message and Cancel
 * meet in FWaiting and FShowing, which change only under FMessageLock.
 */
#include "controls/JobRunner.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace kel {

// The job's side: every report becomes a queued call on the window's
// thread; the fraction only when it has moved by a visible step.
class TJobRunner::TBridge final : public TJobProgress {
 public:
  explicit TBridge(TJobRunner& runner) : FRunner(runner) {}

  // -1 lies below every step, so a first report of 0.0 is posted too.
  void Reset() { FShown = -1; }

  void Stage(const TStage& stage) override {
    FRunner.Post([this, stage] { FRunner.FReports.stage(stage); });
  }
  void Fraction(double done) override {
    const int steps = static_cast<int>(std::clamp(done, 0.0, 1.0) * kSteps);
    int shown = FShown.load();
    // 0.4567 gives step 456 and is posted as 0.456; 0.4569 after it gives 456 again and posts
    // nothing. A failed exchange reloads `shown`, so of several threads reporting the same step
    // only one posts it.
    while (steps > shown)
      if (FShown.compare_exchange_weak(shown, steps)) {
        FRunner.Post([this, steps] { FRunner.FReports.fraction(static_cast<double>(steps) / kSteps); });
        return;
      }
  }
  void PictureChanged() override {
    FRunner.Post([this] { FRunner.FReports.pictureChanged(); });
  }
  void Notice(const TNotice& notice) override {
    if (notice.Kind != TNotice::Message) {
      FRunner.Post([this, notice] { FRunner.FReports.notice(notice); });
      return;
    }
    FRunner.ShowMessage(notice);
  }
  bool Cancelled() const override { return FRunner.FCancelled; }

 private:
  static constexpr int kSteps = 1000;
  TJobRunner& FRunner;
  std::atomic<int> FShown{-1};
};

TJobRunner::TJobRunner(QObject* parent, TJobReports reports)
    : QObject(parent), FReports(std::move(reports)), FBridge(std::make_unique<TBridge>(*this)) {}

TJobRunner::~TJobRunner() {
  // The worker uses the bridge, the lock and the reports, so it must have ended before these
  // members go.
  Cancel();
  Join();
}

void TJobRunner::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TJobRunner::Start(TJob job) {
  if (FRunning) return;
  // Assigning to a std::thread that is still joinable would end the program.
  Join();
  FRunning = true;
  FCancelled = false;
  FBridge->Reset();
  FWorker = std::thread([this, job = std::move(job)] {
    std::string error;
    // An exception that left the thread's function would end the program, so its text travels to
    // Finish instead.
    try {
      job(*FBridge);
    } catch (const std::exception& escaped) {
      error = escaped.what();
    } catch (...) {
      error = "Unknown error";
    }
    Post([this, error] { Finish(error); });
  });
}

void TJobRunner::Finish(const std::string& error) {
  Join();
  // Cleared before the report, so that the handler can already start the next run.
  FRunning = false;
  FReports.finished(error);
}

void TJobRunner::Join() {
  if (FWorker.joinable()) FWorker.join();
}

// On the worker: the window shows the message; the worker waits until it
// was closed, or until the run is cancelled.
void TJobRunner::ShowMessage(const TNotice& notice) {
  {
    const std::lock_guard<std::mutex> guard(FMessageLock);
    FWaiting = true;
  }
  Post([this, notice] {
    {
      const std::lock_guard<std::mutex> guard(FMessageLock);
      // A worker that has stopped waiting has cleared FWaiting, and its message is then not shown.
      FShowing = FWaiting;
    }
    // The lock is not held here: Cancel can be called from the message's own event loop and takes
    // the same lock.
    if (FShowing) FReports.notice(notice);
    const std::lock_guard<std::mutex> guard(FMessageLock);
    FShowing = FWaiting = false;
    FAnswered.notify_all();
  });
  WaitForAnswer();
}

void TJobRunner::WaitForAnswer() {
  std::unique_lock<std::mutex> guard(FMessageLock);
  FAnswered.wait(guard, [this] { return !FWaiting || FCancelled; });
  FWaiting = false;
}

void TJobRunner::Cancel() {
  if (!FRunning) return;
  bool showing = false;
  {
    const std::lock_guard<std::mutex> guard(FMessageLock);
    // Set under the lock, or the worker could test the flag just before and then sleep through the
    // notification.
    FCancelled = true;
    showing = FShowing;
    FAnswered.notify_all();
  }
  // The message the run waits on goes too: nothing is left to answer.
  if (showing)
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
}

void ShowNoticeInWindow(const TNotice& notice, const std::function<void(const std::string&)>& showMessage,
                        const std::function<void(const TNotice&)>& showFailure) {
  switch (notice.Kind) {
    case TNotice::Message:
    case TNotice::Success:
      showMessage(notice.Text);
      return;
    case TNotice::Failure:
    case TNotice::Warning:
      showFailure(notice);
      return;
    case TNotice::Beep:
      QApplication::beep();
      return;
    case TNotice::Reason:
      return;
  }
}

}  // namespace kel
