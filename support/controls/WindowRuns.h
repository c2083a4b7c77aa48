// What a main window does around its runs, in one place for both programs:
// a start-up timer and a new-file timer, both one-shot (each handler finds
// its timer stopped; enabling starts a timer only when it is not already
// running, so enabling a running timer changes nothing), the file the next
// run takes (a drop hands over its first file), and the runs themselves,
// each a job on a worker thread (TJobRunner), one at a time. A request that
// comes during a run is carried out after it; closing the window during a
// run cancels it, and the window closes when it has ended.
#pragma once

#include "controls/JobRunner.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QTimer;
class QWidget;

namespace kel {

class TWindowRuns : public QObject {
  Q_OBJECT

 public:
  struct TIntervals {
    int startup;                   // ms; the start-up timer runs from creation
    int newFile;                   // ms
    bool newFileRunsFromCreation;  // else the first request enables it
  };
  struct THandlers {
    std::function<void()> startup;  // the start-up timer has fallen due
    std::function<void()> newFile;  // the new-file timer has fallen due
    TJobReports reports;            // the runs' reports, on the window's thread
  };

  // Makes both timers and holds back a close of `window` during a run.
  TWindowRuns(QWidget& window, TIntervals intervals, THandlers handlers);

  QTimer* StartupTimer() const { return FStartup; }
  QTimer* NewFileTimer() const { return FNewFile; }
  bool Running() const { return FRunner->Running(); }
  const QString& FileName() const { return FFileName; }

  void EnableNewFileTimer();
  // `file` becomes the next run's file, and the new-file timer is enabled.
  void Request(const QString& file);
  // A drop: its first file is requested. False when it held none.
  bool RequestFirstOf(const QStringList& files);
  // The command line's first argument is requested when it names a file,
  // a folder or a URL.
  void RequestCommandLineFile(const QStringList& arguments);

  // During a run: keeps the request for after it (the new-file timer is
  // enabled again when the run has ended) and says true.
  bool HoldDuringRun();
  // Starts `job` on a worker thread (when no run is in progress).
  void Start(TJobRunner::TJob job) { FRunner->Start(std::move(job)); }
  // Asks the run in progress to stop.
  void Cancel() { FRunner->Cancel(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* NewOneShot(int interval, std::function<void()> handler);
  void Finished(const std::string& error, const std::function<void(const std::string&)>& report);

  QWidget& FWindow;
  QTimer* FStartup;
  QTimer* FNewFile;
  QString FFileName;
  TJobRunner* FRunner;  // a child of this object
  bool FRequestedDuringRun = false;
  bool FCloseRequestedDuringRun = false;
};

}  // namespace kel
