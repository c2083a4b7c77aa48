// bench-idle-memory BANDFILE: converts BANDFILE in Orbicast's real window (any
// Qt platform; offscreen will do), waits until the window is idle again and
// prints what the process holds then: its resident set, its peak, and the
// size of the picture it shows, which is all a finished run should leave.
#include "window/Orbicastform.h"
#include "image/ImageFile.h"
#include "settings/kelRegistryVariables.h"
#include "core/kelUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <iostream>

namespace {

void WaitFor(const std::function<bool()>& done, int atMostMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < atMostMs) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

double MiB(std::uint64_t bytes) { return bytes / 1048576.0; }

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: bench-idle-memory BANDFILE" << std::endl;
    return 2;
  }
  kel::QuietImageLibraries();
  QTemporaryDir work;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath("settings"));
  const std::string programPath = QFile::encodeName(work.filePath("Orbicast")).toStdString();
  kel::InitialiseProfile(programPath);
  std::printf("idle before any run: %.0f MiB\n", MiB(kel::GetWorkingSetSize()));

  TFormOrbicast form({QString::fromLocal8Bit(argv[1])}, programPath, [](const QString&) {});
  form.show();
  WaitFor([&] { return form.Job().Picture().Picture.Width > 0 && !form.Running(); }, 600000);
  WaitFor([] { return false; }, 2000);  // idle: timers and deferred deletes have run
  const auto& picture = form.Job().Picture().Picture;
  const double pictureMiB = MiB(std::uint64_t(picture.Width) * picture.Height * 3);
  const double rss = MiB(kel::GetWorkingSetSize()), peak = MiB(kel::GetPeakWorkingSetSize());
  std::printf("picture %d x %d: %.0f MiB\nidle after the run: %.0f MiB (picture + %.0f MiB); peak %.0f MiB\n",
              picture.Width, picture.Height, pictureMiB, rss, rss - pictureMiB, peak);
  return 0;
}
