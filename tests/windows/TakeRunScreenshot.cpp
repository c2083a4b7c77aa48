// run-screenshot BAND DOCS: Orbicast's real window in the middle of a run on
// BAND's set (run it under Xvfb with a window manager), saved with its frame
// as DOCS/orbicast-run.png once the progress bar is past a third: the first
// picture in the view, the red band being read. The run is then cancelled
// with Escape, so nothing is written beside the band. Settings live in a
// temporary folder.
#include "Orbicastform.h"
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

namespace {

bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 120000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool Grab(QWidget& window, const QString& file) {
  const QRect frame = window.frameGeometry();
  const QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (shot.isNull() || !shot.save(file)) {
    std::cerr << "Cannot save " << file.toStdString() << std::endl;
    return false;
  }
  std::cout << "Saved " << file.toStdString() << " (" << shot.width() << " x " << shot.height() << ")" << std::endl;
  return true;
}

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
  if (!WaitFor([&] { return form.ProgressBarRun->isVisible() && form.ProgressBarRun->value() * 3 > form.ProgressBarRun->maximum(); })) {
    std::cerr << "No run was seen past its first third" << std::endl;
    return 1;
  }
  // Lets the window system draw the bar and the picture as they are now.
  QElapsedTimer settling;
  settling.start();
  WaitFor([&] { return settling.elapsed() > 300; });
  const bool saved = Grab(form, QString::fromLocal8Bit(argv[2]) + "/orbicast-run.png");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&form, &escape);
  WaitFor([&] { return !form.Running(); });
  return saved ? 0 : 1;
}
