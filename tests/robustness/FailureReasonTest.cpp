// What the headless commands say when a run fails, and that they say
// nothing on standard error when it does not: every failed save with the
// system's reason, every input that is no file for what it is, and no
// message that points away from the real fault.
#include "BandSetGenerator.h"
#include "GdalFixtures.h"
#include "HostileRuns.h"
#include "ProductGenerator.h"
#include "SmallFileSystem.h"
#include "support/archive/TestZips.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using hostile::Holds;
using hostile::Launch;
using hostile::Told;

namespace {

const std::string kTile = "T19UDP_20170729";

struct TWriter {
  const char* what;
  std::vector<std::string> options;  // the program and its options, before the file
  std::string ending;                // of the output's name after the tile
};

const TWriter kWriters[] = {
    {"orbicast-cli", {ORBICAST_CLI}, "-processed.jpg"},
    {"trimerge-cli --png", {TRIMERGE_CLI, "--png"}, "_48.png"},
    {"trimerge-cli --tiff", {TRIMERGE_CLI, "--tiff"}, "_48.tif"},
};

const TWriter kReaders[] = {
    {"orbicast-cli", {ORBICAST_CLI}, "-processed.jpg"},
    {"trimerge-cli", {TRIMERGE_CLI}, "_48.tif"},
};

std::vector<std::string> CommandOf(const TWriter& writer, const std::string& file) {
  std::vector<std::string> arguments = writer.options;
  arguments.push_back(file);
  return arguments;
}

}  // namespace

// A save that fails says why, under the line that tells of the failure,
// whatever the writer: the system's reason, not a library's guess.
TEST(SaveFailures, CarryTheSystemsReason) {
  for (const TWriter& writer : kWriters) {
    SCOPED_TRACE(writer.what);
    {
      TestFolder folder;
      const std::string red = fixtures::WriteBandSet(folder.path(), 64, 48, {"B02", "B03", "B04"}, kTile)[2];
      fs::create_directories(folder / (kTile + writer.ending) + "/held");
      const TRunResult run = Launch(CommandOf(writer, red));
      EXPECT_TRUE(run.Exited(1)) << Told(run);
      EXPECT_TRUE(Holds(run.Errors, "Error saving file: " + folder / (kTile + writer.ending))) << Told(run);
      EXPECT_TRUE(Holds(run.Errors, "Is a directory")) << "an output name that is a folder\n" << Told(run);
    }
    {
      TestFolder folder;
      const std::string red = fixtures::WriteBandSet(folder.path(), 256, 192, {"B02", "B03", "B04"}, kTile)[2];
      TRunLimits limits = hostile::kLimits;
      limits.FileSize = 512;  // less than any of the pictures, headers and all
      const TRunResult run = Launch(CommandOf(writer, red), {}, limits);
      EXPECT_TRUE(run.Exited(1)) << Told(run);
      EXPECT_TRUE(Holds(run.Errors, "File too large")) << "a file-size limit\n" << Told(run);
      EXPECT_FALSE(Holds(run.Errors, "Maximum TIFF file size")) << Told(run);
      EXPECT_FALSE(fs::exists(folder / (kTile + writer.ending)));
    }
  }
}

TEST(SaveFailures, OnAFullDiskSaySo) {
  SmallFileSystem disk(1 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string red = fixtures::WriteBandSet(disk.Folder().path(), 160, 120, {"B02", "B03", "B04"}, kTile)[2];
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  for (const TWriter& writer : kWriters) {
    SCOPED_TRACE(writer.what);
    const TRunResult run = Launch(CommandOf(writer, red));
    EXPECT_TRUE(run.Exited(75)) << "a temporary failure\n" << Told(run);
    EXPECT_TRUE(Holds(run.Errors, "No space left on device")) << Told(run);
    EXPECT_FALSE(Holds(run.Errors, "Maximum TIFF file size")) << Told(run);
  }
}

// The event log that cannot be written says why as well.
TEST(SaveFailures, AnEventLogThatCannotBeWrittenSaysWhy) {
  TestFolder folder;
  const std::string red = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, kTile)[2];
  const TRunResult run = Launch({ORBICAST_CLI, "--log", folder / "no-such-folder/run.log", red});
  EXPECT_TRUE(run.Exited(1)) << Told(run);
  EXPECT_TRUE(Holds(run.Errors, "No such file or directory")) << Told(run);
}

// A run that succeeds prints nothing on standard error, georeferenced bands
// (GDAL reading their position, a GeoJP2 box through its TIFF driver) and a
// TIFF with its keys included.
TEST(SuccessfulRuns, SayNothingOnStandardError) {
  TestFolder folder;
  const std::string red = geotest::WriteGeoBandSet(folder.path(), kTile, 48, 36, geotest::TGeoBoxes::GmlAndGeoJp2);
  for (const TWriter& writer : kWriters) {
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(writer.what) + (quiet ? " -q" : ""));
      std::vector<std::string> command = writer.options;
      if (quiet) command.push_back("-q");
      command.push_back(red);
      const TRunResult run = Launch(command);
      EXPECT_TRUE(run.Exited(0)) << Told(run);
      EXPECT_EQ(run.Errors, "") << Told(run);
    }
  }
}

// When the red band fails, the run tells of that failure and of nothing else:
// no crop message about a picture that was never made, no other band held
// up against its size.
TEST(FailedRedBand, BringsNoCropMessage) {
  TestFolder folder;
  fs::create_directories(folder / "missing");
  fixtures::WriteBandSet(folder / "missing", 24, 16, {"B02", "B03"}, kTile);
  fs::create_directories(folder / "damaged");
  const auto damaged = fixtures::WriteBandSet(folder / "damaged", 24, 16, {"B02", "B03", "B04"}, kTile);
  fs::resize_file(damaged[2], 120);
  const std::string safe =
      fixtures::WriteProduct(folder / "encrypted", hostile::Level2AMetadata(), 8, 8, {"B02", "B03", "B04"});
  std::vector<testzips::Item> items;
  for (const auto& entry : fs::recursive_directory_iterator(safe)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), fs::path(safe).parent_path()).generic_string();
    const bool red = Holds(name, "_B04_10m.jp2");
    items.emplace_back(name, ReadWholeFile(entry.path()), true, red ? "secret" : "");
  }
  testzips::WriteZip(folder / "encrypted/product.zip", items);

  for (const std::string& given : {folder / ("missing/" + kTile + "_B03.jp2"),
                                   folder / ("damaged/" + kTile + "_B03.jp2"), folder / "encrypted/product.zip"}) {
    SCOPED_TRACE(given);
    const TRunResult run = Launch({ORBICAST_CLI, given});
    EXPECT_TRUE(run.Exited(1)) << Told(run);
    EXPECT_TRUE(Holds(run.Errors, "Failed to process file")) << Told(run);
    EXPECT_FALSE(Holds(run.Output + run.Errors, "Crop request is ignored")) << Told(run);
    EXPECT_FALSE(Holds(run.Errors, "the red channel 0 x 0")) << "no size to compare with\n" << Told(run);
  }
}

// An input that is no file says what it is; nothing waits on a pipe.
TEST(InputsThatAreNoFiles, AreNamedForWhatTheyAre) {
  TestFolder folder;
  ASSERT_TRUE(MakePipe(folder / (kTile + "_B03.jp2")));
  const std::string zero = folder / ("zero/" + kTile + "_B03.jp2");
  MakeParentFolder(zero);
  if (geteuid() == 0) {
    ASSERT_EQ(mknod((zero + ".device").c_str(), S_IFCHR | 0444, makedev(1, 5)), 0);
    LinkTo(zero + ".device", zero);
  } else {
    LinkTo("/dev/zero", zero);
  }
  LinkTo(folder / "loop/b_B03.jp2", folder / "loop/a_B03.jp2");
  LinkTo(folder / "loop/a_B03.jp2", folder / "loop/b_B03.jp2");
  const std::string pipedSafe = folder / "piped/S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE";
  ASSERT_TRUE(MakePipe(pipedSafe + "/MTD_MSIL2A.xml"));

  const struct {
    std::string given;
    const char* said;
  } cases[] = {
      {folder / (kTile + "_B03.jp2"), "named pipe"},
      {zero, "device"},
      {folder / "loop/a_B03.jp2", "link loop"},
      {pipedSafe, "named pipe"},
      {pipedSafe + "/MTD_MSIL2A.xml", "named pipe"},
      {folder / "absent_B03.jp2", "No such file"},
  };
  for (const TWriter& reader : kReaders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reader.what) + " " + c.given);
      const TRunResult run = Launch(CommandOf(reader, c.given));
      EXPECT_TRUE(run.Exited(1)) << Told(run);
      EXPECT_TRUE(Holds(run.Errors, c.said)) << Told(run);
      if (std::string(c.said) != "No such file") {
        EXPECT_FALSE(Holds(run.Errors, "No such file")) << Told(run);
        EXPECT_FALSE(Holds(run.Errors, "holds no MTD")) << Told(run);
      }
    }
  }
}
