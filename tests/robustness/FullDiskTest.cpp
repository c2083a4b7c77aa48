// Every kind of output written into a file system with no room left: the
// JPEG and the 48-bit TIFF of the headless commands, the event log and the
// settings. Each write fails, the older file stays as it was and no partial
// or temporary file is left. The disk is a small tmpfs mounted by the test
// (skipped, saying why, where mounting is not allowed).
#include "BandSetGenerator.h"
#include "BoundedRun.h"
#include "settings/EventLog.h"
#include "SmallFileSystem.h"
#include "settings/kelRegistryVariables.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string kOlder = "the older output, which must survive";
const char* const kTile = "T30VVH_20190101T112451";

// Takes up every block that is left.
void FillUp(const SmallFileSystem& disk) {
  std::ofstream filler(disk / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
}

std::vector<std::string> NamesBesideTheFiller(const SmallFileSystem& disk) {
  auto names = disk.Folder().Names();
  names.erase(std::remove(names.begin(), names.end(), "filler"), names.end());
  return names;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  }
  SmallFileSystem disk{1 << 20};
};

}  // namespace

TEST_F(FullDisk, TheCommandsKeepTheOlderPictureAndSayTheyFailed) {
  const struct {
    const char* what;
    std::vector<std::string> command;
    const char* output;
    const char* message;
  } cases[] = {
      {"orbicast-cli", {ORBICAST_CLI, disk / (std::string(kTile) + "_B04.jp2")}, "T30VVH_20190101T112451-processed.jpg",
       "Error saving file: "},
      {"trimerge-cli", {TRIMERGE_CLI, "--tiff", disk / (std::string(kTile) + "_B04.jp2")},
       "T30VVH_20190101T112451_48.tif", "Error saving file: "},
  };
  fixtures::WriteBandSet(disk.Folder().path(), 64, 48, {"B02", "B03", "B04"}, kTile);
  for (const auto& c : cases) {
    disk.Folder().WriteText(c.output, kOlder);
    const auto before = disk.Folder().Names();
    FillUp(disk);
    const TestFolder scratch;
    const TRunResult run = RunBounded(c.command, {60, 0}, scratch / "output.txt");
    std::remove((disk / "filler").c_str());
    EXPECT_TRUE(run.Exited(75)) << c.what << ": a temporary failure\n" << run.Output;
    EXPECT_NE(run.Output.find(c.message), std::string::npos) << c.what << "\n" << run.Output;
    EXPECT_EQ(ReadWholeFile(disk / c.output), kOlder) << c.what;
    EXPECT_EQ(disk.Folder().Names(), before) << c.what << ": no partial or temporary file";
  }
}

TEST_F(FullDisk, TheEventLogKeepsItsOlderLinesAndTheRunIsTold) {
  const std::string file = disk.Folder().WriteText("Orbicast.log", kOlder);
  orbicast::TEventLog log;
  log.SetupFile(file);
  FillUp(disk);
  EXPECT_THROW(log.LogEvent(std::string(64 * 1024, 'x')), std::runtime_error);
  EXPECT_EQ(ReadWholeFile(file), kOlder);
  EXPECT_EQ(NamesBesideTheFiller(disk), std::vector<std::string>{"Orbicast.log"});
}

TEST_F(FullDisk, TheSettingsKeepTheirOlderValues) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(disk.Folder().path()));
  kel::InitialiseProfile("/opt/quillmark/Orbicast");
  { kel::TRegistryInteger("GammaPercent", 0).SetValue(70); }  // stored when it goes
  const std::string file = disk / "Quillmark/Orbicast.conf";
  const std::string older = ReadWholeFile(file);
  ASSERT_NE(older.find("GammaPercent=70"), std::string::npos) << older;
  FillUp(disk);
  { kel::TRegistryInteger("GammaPercent", 0).SetValue(180); }
  EXPECT_EQ(ReadWholeFile(file), older);
  EXPECT_EQ(disk.Folder().Names(), (std::vector<std::string>{"Quillmark", "filler"}));
  EXPECT_EQ(NamesIn(disk / "Quillmark"), std::vector<std::string>{"Orbicast.conf"}) << "no lock or temporary file";
}
