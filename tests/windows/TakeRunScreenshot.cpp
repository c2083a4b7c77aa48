// run-screenshot BAND DOCS: Orbicast's real window in the middle of a run on
// BAND's set (run it under Xvfb with a window manager), saved with its frame
// as DOCS/orbicast-run.png once the progress bar is past a third: the first
// picture in the view, the red band being read. The run is then cancelled
// with Escape, so nothing is written beside the band. Settings live in a
// temporary folder.
#include "window/Orbicastform.h"
#include "ScreenshotTools.h"
#include "core/ParallelRows.h"
#include "image/ImageFile.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

using screenshots::Grab;
using screenshots::Settle;
using screenshots::WaitFor;

namespace {

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::cerr << "Usage: run-screenshot BAND OUTPUT_FOLDER" << std::endl;
    return 2;
  }
  kel::QuietImageLibraries();
  // One core: the run lasts long enough to be caught in the middle.
  kel::SetCoreLimit(1);
  QTemporaryDir work;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath("settings"));
  const std::string programPath = QFile::encodeName(work.filePath("Orbicast")).toStdString();
  kel::InitialiseProfile(programPath);

  const auto report = [](const QString& text) { std::cerr << text.toStdString() << std::endl; };
  TFormOrbicast form({QString::fromLocal8Bit(argv[1])}, programPath, report);
  form.show();
  const QProgressBar& bar = *form.ProgressBarRun;
  if (!WaitFor([&] { return bar.isVisible() && bar.value() * 3 > bar.maximum(); }, 120000)) {
    std::cerr << "No run was seen past its first third" << std::endl;
    return 1;
  }
  Settle(300);  // the bar and the picture as they are now, not after the run
  const bool saved = Grab(form, QString::fromLocal8Bit(argv[2]) + "/orbicast-run.png");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&form, &escape);
  WaitFor([&] { return !form.Running(); });
  return saved ? 0 : 1;
}
