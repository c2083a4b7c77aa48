#include "controls/WindowRuns.h"

#include "core/Paths.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace kel {

TWindowRuns::TWindowRuns(QWidget& window, TIntervals intervals, THandlers handlers)
    : QObject(&window),
      FWindow(window),
      FStartup(NewOneShot(intervals.startup, std::move(handlers.startup))),
      FNewFile(NewOneShot(intervals.newFile, std::move(handlers.newFile))) {
  TJobReports reports = std::move(handlers.reports);
  reports.finished = [this, report = std::move(reports.finished)](const std::string& error) {
    Finished(error, report);
  };
  FRunner = new TJobRunner(this, std::move(reports));
  FStartup->start();
  if (intervals.newFileRunsFromCreation) FNewFile->start();
  window.installEventFilter(this);
}

QTimer* TWindowRuns::NewOneShot(int interval, std::function<void()> handler) {
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setInterval(interval);
  connect(timer, &QTimer::timeout, this, [timer, handler = std::move(handler)] {
    timer->stop();
    handler();
  });
  return timer;
}

void TWindowRuns::EnableNewFileTimer() {
  if (!FNewFile->isActive()) FNewFile->start();
}

void TWindowRuns::Request(const QString& file) {
  FFileName = file;
  EnableNewFileTimer();
}

bool TWindowRuns::RequestFirstOf(const QStringList& files) {
  if (files.isEmpty()) return false;
  // Checked when the run comes: a name that is no file is skipped there.
  Request(files.first());
  return true;
}

void TWindowRuns::RequestCommandLineFile(const QStringList& arguments) {
  // A folder may be a product (.SAFE), a URL an item; the run tells if not.
  if (arguments.isEmpty()) return;
  const QFileInfo given(arguments.first());
  if (given.isFile() || given.isDir() || NamesUrl(arguments.first().toStdString())) Request(arguments.first());
}

bool TWindowRuns::HoldDuringRun() {
  if (!FRunner->Running()) return false;
  FRequestedDuringRun = true;
  return true;
}

// In the order that loses nothing: the request made meanwhile is carried out
// first; a close asked for meanwhile stays asked for until after it.
void TWindowRuns::Finished(const std::string& error, const std::function<void(const std::string&)>& report) {
  report(error);
  if (FRequestedDuringRun && !FCloseRequestedDuringRun) {
    FRequestedDuringRun = false;
    EnableNewFileTimer();
  } else if (FCloseRequestedDuringRun) {
    FCloseRequestedDuringRun = false;
    FWindow.close();
  }
}

bool TWindowRuns::eventFilter(QObject* watched, QEvent* event) {
  // The window must not go away under a run: the run is cancelled, and the
  // window closes once it has ended.
  if (watched == &FWindow && event->type() == QEvent::Close && FRunner->Running()) {
    FCloseRequestedDuringRun = true;
    FRunner->Cancel();
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kel
