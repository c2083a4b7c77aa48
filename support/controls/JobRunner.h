// A window's runs, each a job on a worker thread of its own, so the window
// stays live while a run goes on. The job's reports reach the window's
// thread as queued calls, in the order they were made; a modal message holds
// the worker until the window has shown it and it was closed. Cancel asks
// the job to stop (it sees that between tiles, rows and strips) and closes a
// message it waits on, so nothing can keep the window waiting.
#pragma once

#include "jobs/JobProgress.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kel {

// What a window does with its runs' reports, on its own thread.
struct TJobReports {
  std::function<void(const TStage& stage)> stage;
  std::function<void(double done)> fraction;
  std::function<void()> pictureChanged;
  // A Message notice is shown modally: the worker waits until this returns.
  std::function<void(const TNotice& notice)> notice;
  // The run has ended; `error` is what escaped it (empty when nothing did).
  std::function<void(const std::string& error)> finished;
};

class TJobRunner : public QObject {
  Q_OBJECT

 public:
  using TJob = std::function<void(TJobProgress& progress)>;

  TJobRunner(QObject* parent, TJobReports reports);
  // Cancels a run in progress and waits for its worker.
  ~TJobRunner() override;

  bool Running() const { return FRunning; }
  // Starts `job` on a worker thread; nothing when a run is in progress.
  void Start(TJob job);
  void Cancel();

 private:
  class TBridge;
  void Post(std::function<void()> call);
  void ShowMessage(const TNotice& notice);
  void WaitForAnswer();
  void Finish(const std::string& error);
  void Join();

  TJobReports FReports;
  std::unique_ptr<TBridge> FBridge;
  std::thread FWorker;
  bool FRunning = false;
  std::atomic<bool> FCancelled{false};
  // A modal message the worker waits on: shown, then answered.
  std::mutex FMessageLock;
  std::condition_variable FAnswered;
  bool FWaiting = false;
  bool FShowing = false;
};

// A run's notice as a window shows it: a message or a success modally, by
// `showMessage`; a failure or a warning on one of its status lines, by
// `showFailure`; a beep as the desktop's sound. A reason is for consoles:
// the window's status and event log already say it.
void ShowNoticeInWindow(const TNotice& notice, const std::function<void(const std::string&)>& showMessage,
                        const std::function<void(const TNotice&)>& showFailure);

}  // namespace kel
