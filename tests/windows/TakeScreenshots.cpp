// window-screenshots SAMPLES DOCS: shows the programs' real windows on the
// display (run it under Xvfb with a window manager), converts and merges the
// sample band set in them, and saves what the X server shows, frames and
// title bars included, as DOCS/orbicast-main.png, DOCS/orbicast-fit.png (the
// whole tile fitted to the box, F), DOCS/orbicast-setup.png and
// DOCS/trimerge-main.png. Settings, presets and copies of the bands live
// in a temporary folder, so nothing of the user's is read or written.
#include "window/OrbicastSetupForm.h"
#include "window/Orbicastform.h"
#include "ScreenshotTools.h"
#include "window/Trimergeform.h"
#include "window/PictureView.h"
#include "image/ImageFile.h"
#include "controls/kelRadioGroup.h"
#include "core/Paths.h"
#include "settings/kelRegistryVariables.h"
#include "core/kelUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <functional>
#include <iostream>

using screenshots::Grab;
using screenshots::Settle;
using screenshots::WaitFor;

namespace {

const char* const kSampleTile = "19UDP_20170729_preview";

// Orbicast's window after converting the sample set, and its setup dialog
// with a preset picked.
bool ConvertInOrbicast(const QTemporaryDir& work, const std::string& programPath, const QString& output) {
  const auto report = [](const QString& text) { std::cerr << text.toStdString() << std::endl; };
  TFormOrbicast form({work.filePath(QString(kSampleTile) + "_B03.jp2")}, programPath, report);
  form.show();
  const std::string jpeg = QFile::encodeName(work.filePath(QString(kSampleTile) + "-processed.jpg")).toStdString();
  if (!WaitFor([&] { return kel::FileExists(jpeg) && !form.Running(); })) {
    std::cerr << "The sample was not converted" << std::endl;
    return false;
  }
  // The real pointer over the picture, for the readout line.
  QCursor::setPos(form.ImageMain->mapToGlobal(form.ImageMain->rect().center()));
  Settle();
  bool saved = Grab(form, output + "/orbicast-main.png");

  // What F does: the whole tile in the box; the pointer on the picture.
  form.ImageMain->FitPicture();
  const QRect fitted = form.ImageMain->PictureRectInView();
  QCursor::setPos(form.ImageMain->viewport()->mapToGlobal(fitted.center() + QPoint(fitted.width() / 4, fitted.height() / 5)));
  Settle();
  saved = Grab(form, output + "/orbicast-fit.png") && saved;

  form.FormSetup->show();
  form.FormSetup->ComboBoxCrop->setCurrentIndex(1);
  form.FormSetup->ComboBoxCropClick();
  Settle();
  saved = Grab(*form.FormSetup, output + "/orbicast-setup.png") && saved;
  form.FormSetup->hide();
  return saved;
}

// Trimerge after merging the sample set into a PNG.
bool MergeInTrimerge(const QTemporaryDir& work, const QString& output) {
  kel::InitialiseProfile(QFile::encodeName(work.filePath("Trimerge")).toStdString());
  TFormTrimerge form({work.filePath(QString(kSampleTile) + "_B03.jp2")});
  form.SetMessageSink([](const QString& text) { std::cerr << text.toStdString() << std::endl; });
  form.RadioGroupSaveFormat->SetItemIndex(0);
  form.show();
  const std::string png = QFile::encodeName(work.filePath(QString(kSampleTile) + "_48.png")).toStdString();
  if (!WaitFor([&] { return kel::FileExists(png) && !form.Running(); })) {
    std::cerr << "The sample was not merged" << std::endl;
    return false;
  }
  Settle();
  return Grab(form, output + "/trimerge-main.png");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::cerr << "Usage: window-screenshots SAMPLES_FOLDER OUTPUT_FOLDER" << std::endl;
    return 2;
  }
  const QString samples = QString::fromLocal8Bit(argv[1]);
  const QString output = QString::fromLocal8Bit(argv[2]);
  kel::QuietImageLibraries();

  QTemporaryDir work;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath("settings"));
  const std::string programPath = QFile::encodeName(work.filePath("Orbicast")).toStdString();
  kel::InitialiseProfile(programPath);
  QFile presets(work.filePath("Orbicast.ini"));
  if (!presets.open(QIODevice::WriteOnly)) return 1;
  presets.write("[Crop]\nHarbour=7800,6400,10979,10979\nNorth half=0,0,5490,10980\nWest half=0,0,10980,5490\n");
  presets.close();
  for (const char* band : {"B02", "B03", "B04"}) {
    const QString name = QString("%1_%2.jp2").arg(kSampleTile, band);
    if (!QFile::copy(samples + "/" + name, work.filePath(name))) {
      std::cerr << "Cannot copy " << name.toStdString() << " from " << samples.toStdString() << std::endl;
      return 1;
    }
  }

  const bool orbicast = ConvertInOrbicast(work, programPath, output);
  return MergeInTrimerge(work, output) && orbicast ? 0 : 1;
}
