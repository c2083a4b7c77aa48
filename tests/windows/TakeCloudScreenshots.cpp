// cloud-screenshots OUTPUT: a generated cloudy Level-2A scene (clouds over
// about 60 % of the ground, its scene classification at 20 m beside the 10 m
// bands) converted in Orbicast's real window twice, and what the X server
// shows saved each time: OUTPUT/orbicast-clouds-counted.png with "Leave
// clouds out of the limits" unchecked (the clouds take the limits and the
// ground goes dark), OUTPUT/orbicast-clouds-left-out.png with it checked.
// Run it under Xvfb with a window manager (scripts/screenshots does).
#include "CloudMaskGenerator.h"
#include "window/OrbicastSetupForm.h"
#include "window/Orbicastform.h"
#include "ScreenshotTools.h"
#include "controls/kelCheckBox.h"
#include "core/Paths.h"
#include "image/ImageFile.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <iostream>

using screenshots::Grab;
using screenshots::Settle;
using screenshots::WaitFor;

namespace {

const std::string kStem = "T33XWJ_20220413T150759";

// The scene's bands in IMG_DATA/R10m, its classification in IMG_DATA/R20m;
// the green band's path.
std::string WriteScene(const std::string& folder) {
  const fixtures::MaskImage classes = fixtures::MakeCloudField(320, 236, 60, 4);
  const fixtures::CloudyBands bands = fixtures::MakeCloudyBands(classes, 2);
  std::filesystem::create_directories(folder + "/IMG_DATA/R10m");
  std::filesystem::create_directories(folder + "/IMG_DATA/R20m");
  const std::string bandsFolder = folder + "/IMG_DATA/R10m/" + kStem;
  fixtures::WriteJp2(bandsFolder + "_B04_10m.jp2", bands.red);
  fixtures::WriteJp2(bandsFolder + "_B03_10m.jp2", bands.green);
  fixtures::WriteJp2(bandsFolder + "_B02_10m.jp2", bands.blue);
  fixtures::WriteMaskJp2(folder + "/IMG_DATA/R20m/" + kStem + "_SCL_20m.jp2", classes);
  return bandsFolder + "_B03_10m.jp2";
}

int Runs(const TFormOrbicast& form) {
  int runs = 0;
  for (const std::string& line : form.EventLog().DebugLog())
    runs += line.size() >= 16 && line.compare(line.size() - 16, 16, "Processing ended") == 0;
  return runs;
}

bool ConvertAndGrab(TFormOrbicast& form, int runs, const QString& file) {
  if (!WaitFor([&] { return Runs(form) >= runs && !form.Running(); })) {
    std::cerr << "The scene was not converted" << std::endl;
    return false;
  }
  Settle();
  return Grab(form, file);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "Usage: cloud-screenshots OUTPUT_FOLDER" << std::endl;
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  kel::QuietImageLibraries();
  QTemporaryDir work;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath("settings"));
  const std::string programPath = QFile::encodeName(work.filePath("Orbicast")).toStdString();
  kel::InitialiseProfile(programPath);
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quillmark", "Orbicast").setValue("LogEvents", 1);
  QFile presets(work.filePath("Orbicast.ini"));
  if (!presets.open(QIODevice::WriteOnly)) return 1;
  presets.write("[Crop]\nHarbour=7800,6400,10979,10979\n");
  presets.close();
  const std::string band = WriteScene(QFile::encodeName(work.path()).toStdString());

  TFormOrbicast form({QString::fromStdString(band)}, programPath,
                     [](const QString& text) { std::cerr << text.toStdString() << std::endl; });
  form.FormSetup->CheckBoxLeaveCloudsOut->setChecked(false);
  form.show();
  bool saved = ConvertAndGrab(form, 1, output + "/orbicast-clouds-counted.png");
  form.FormSetup->CheckBoxLeaveCloudsOut->setChecked(true);
  form.DropFileTargetDrop({QString::fromStdString(band)});
  saved = ConvertAndGrab(form, 2, output + "/orbicast-clouds-left-out.png") && saved;
  return saved ? 0 : 1;
}
