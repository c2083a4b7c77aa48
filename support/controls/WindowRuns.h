// What a main window does around its runs of work, in one place for both
// programs: a start-up timer and a new-file timer, both one-shot (each
// handler finds its timer stopped; enabling starts a timer only when it is
// not already running, so enabling a running timer changes nothing), the file
// the next run takes (a drop hands over its first file), runs one at a time
// (see TSerialRuns), and a close of the window asked for during a run, done
// after it.
#pragma once

#include "controls/SerialRuns.h"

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
    int startup;                  // ms; the start-up timer runs from creation
    int newFile;                  // ms
    bool newFileRunsFromCreation;  // else the first request enables it
  };
  struct THandlers {
    std::function<void()> startup;  // the start-up timer has fallen due
    std::function<void()> newFile;  // the new-file timer has fallen due
    std::function<void(const std::string& text)> reportError;  // an exception out of a run
  };

  // Makes both timers and holds back a close of `window` during a run.
  TWindowRuns(QWidget& window, TIntervals intervals, THandlers handlers);

  QTimer* StartupTimer() const { return FStartup; }
  QTimer* NewFileTimer() const { return FNewFile; }
  bool Running() const { return FRuns.Running(); }
  const QString& FileName() const { return FFileName; }

  void EnableNewFileTimer();
  // `file` becomes the next run's file, and the new-file timer is enabled.
  void Request(const QString& file);
  // A drop: its first file is requested. False when it held none.
  bool RequestFirstOf(const QStringList& files);
  // The command line's first argument is requested when it names a file.
  void RequestCommandLineFile(const QStringList& arguments);

  // Runs `work` now, or after the run in progress (see TSerialRuns).
  void Run(const std::function<void()>& work);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* NewOneShot(int interval, std::function<void()> handler);

  QWidget& FWindow;
  QTimer* FStartup;
  QTimer* FNewFile;
  QString FFileName;
  TSerialRuns FRuns;
};

}  // namespace kel
