// bench-escape BAND [ROUNDS]: Orbicast's window converts BAND's set; once the
// progress bar is past PERCENT (a third, then two thirds: decoding and
// saving alike) Escape is pressed, and the time until the run has ended and
// the buttons are back is printed. Run it under Xvfb; settings live in a
// temporary folder and nothing is written beside the band.
#include "window/Orbicastform.h"
#include "image/ImageFile.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-escape BAND [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  kel::QuietImageLibraries();
  QTemporaryDir work;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath("settings"));
  const std::string programPath = QFile::encodeName(work.filePath("Orbicast")).toStdString();
  kel::InitialiseProfile(programPath);
  TFormOrbicast form({}, programPath, [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  form.show();
  for (int round = 0; round < rounds; ++round)
    for (const int percent : {33, 90}) {
      form.DropFileTargetDrop({QString::fromLocal8Bit(argv[1])});
      QProgressBar& bar = *form.ProgressBarRun;
      if (!WaitFor([&] { return bar.value() * 100 >= percent * bar.maximum(); }, 600000)) return 1;
      QElapsedTimer clock;
      clock.start();
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&form, &escape);
      if (!WaitFor([&] { return !form.Running() && form.ButtonOpen->isEnabled(); }, 600000)) return 1;
      std::printf("Escape at %d %%: the run ended %.0f ms later (%s)\n", percent, static_cast<double>(clock.elapsed()),
                  qPrintable(form.LabelInfo->FullText()));
      std::fflush(stdout);
    }
  return 0;
}
