// Runs of the headless commands that once lost files: an event log named
// like a file the run reads or writes, a failed save that took the older
// side files with it, --skip-existing over a product of several granules,
// granules whose outputs share a name, and output names so long that the
// hidden names beside them did not fit. Each run in a process of its own.
#include "BandSetGenerator.h"
#include "GdalFixtures.h"
#include "HostileRuns.h"
#include "ProductGenerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using hostile::Holds;
using hostile::Launch;
using hostile::Told;

namespace {

const std::string kTile = "T19UDP_20170729";

// The files below the folder whose names begin with a dot: the temporary
// and lock files that a run must not leave behind.
std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().front() == '.') hidden.push_back(entry.path().string());
  return hidden;
}

// A name too long for the file system names no file.
bool IsFile(const std::string& path) {
  std::error_code tooLong;
  return fs::is_regular_file(path, tooLong);
}

}  // namespace

// Bands of a set, a product folder and its zip, and links and folders to
// name them by, in a folder of their own.
struct TLogScene {
  TLogScene() {
    fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, kTile);
    safe = fixtures::WriteProduct(folder / "p", hostile::Level2AMetadata(), 8, 8, {"B02", "B03", "B04"});
    zip = fixtures::ZipFolder(safe, folder / "p/product.zip", fixtures::ZipCompression::Stored);
    productBand = fixtures::ProductBandFiles(safe, {"B04"}).front();
    fs::create_directory(folder / "sub");
    fs::create_directory(folder / "out");
    fs::create_hard_link(b04, folder / "hard.log");
    fs::create_symlink(folder / (kTile + "_B02.jp2"), folder / "soft.log");
    fs::create_symlink(jpeg, folder / "ahead.log");  // leads to the output, not made yet
  }
  TestFolder folder;
  const std::string b03 = folder / (kTile + "_B03.jp2"), b04 = folder / (kTile + "_B04.jp2");
  const std::string jpeg = folder / (kTile + "-processed.jpg");
  std::string safe, zip, productBand;
};

// The event log is written over and over during a run: a log named like a
// file the run reads or writes (by any spelling, a link, or a name the run
// is about to create) would replace it, so the command refuses to start.
TEST(EventLogName, NeverThatOfAFileTheRunReadsOrWrites) {
  using TArguments = std::vector<std::string>;  // after the program's name
  const struct {
    const char* what;
    std::function<TArguments(const TLogScene&)> arguments;
  } cases[] = {
      {"a band of the set", [](const TLogScene& s) { return TArguments{"--log", s.b04, s.b03}; }},
      {"the file given", [](const TLogScene& s) { return TArguments{"--log", s.b03, s.b03}; }},
      {"a band by another spelling",
       [](const TLogScene& s) { return TArguments{"--log", s.folder / ("sub/../" + kTile + "_B04.jp2"), s.b03}; }},
      {"a hard link to a band", [](const TLogScene& s) { return TArguments{"--log", s.folder / "hard.log", s.b03}; }},
      {"a symbolic link to a band",
       [](const TLogScene& s) { return TArguments{"--log", s.folder / "soft.log", s.b03}; }},
      {"the output", [](const TLogScene& s) { return TArguments{"--log", s.jpeg, s.b03}; }},
      {"the output by another spelling, before it exists",
       [](const TLogScene& s) {
         return TArguments{"--log", s.folder / ("sub/../" + kTile + "-processed.jpg"), s.b03};
       }},
      {"a link to where the output goes",
       [](const TLogScene& s) { return TArguments{"--log", s.folder / "ahead.log", s.b03}; }},
      {"the output's world file",
       [](const TLogScene& s) { return TArguments{"--log", s.folder / (kTile + "-processed.jgw"), s.b03}; }},
      {"the output's projection file",
       [](const TLogScene& s) { return TArguments{"--log", s.jpeg + ".aux.xml", s.b03}; }},
      {"the output in the output folder",
       [](const TLogScene& s) {
         return TArguments{"--output-dir", s.folder / "out", "--log", s.folder / ("out/" + kTile + "-processed.jpg"),
                           s.b03};
       }},
      {"the product zip", [](const TLogScene& s) { return TArguments{"--log", s.zip, s.zip}; }},
      {"a band inside the product folder",
       [](const TLogScene& s) { return TArguments{"--log", s.productBand, s.safe}; }},
      {"the product's metadata",
       [](const TLogScene& s) { return TArguments{"--log", s.safe + "/MTD_MSIL2A.xml", s.safe}; }},
      {"the product's output",
       [](const TLogScene& s) { return TArguments{"--log", s.folder / ("p/" + hostile::kLevel2AJpeg), s.zip}; }},
      {"a file that a later input reads", [](const TLogScene& s) { return TArguments{"--log", s.b04, s.zip, s.b03}; }},
      {"no name at all", [](const TLogScene& s) { return TArguments{"--log", "", s.b03}; }},
      {"no name at all, after \"=\"", [](const TLogScene& s) { return TArguments{"--log=", s.b03}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TLogScene scene;
    const std::string before = FileTreeSnapshot(scene.folder.path());
    std::vector<std::string> command{ORBICAST_CLI};
    const TArguments arguments = c.arguments(scene);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const TRunResult run = Launch(command);
    EXPECT_TRUE(run.Exited(2)) << Told(run);
    EXPECT_TRUE(Holds(run.Errors, "--log")) << "the usage error says it is about the log\n" << Told(run);
    EXPECT_EQ(FileTreeSnapshot(scene.folder.path()), before) << "nothing read or written may change";
  }

  // A log of its own name is written, and the JPEG beside it.
  const TLogScene scene;
  const TRunResult run = Launch({ORBICAST_CLI, "--log", scene.folder / "run.log", scene.b03});
  EXPECT_TRUE(run.Exited(0)) << Told(run);
  EXPECT_TRUE(Holds(ReadWholeFile(scene.folder / "run.log"), "Saved JPG"));
  EXPECT_TRUE(fs::is_regular_file(scene.jpeg));
}

// A save that fails (here: a folder holds the output's name) leaves the
// older side files as they were: they go only once the new picture is in place.
TEST(SideFilesOfAFailedSave, StayAsTheyWere) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string picture, world;
  } cases[] = {
      {"orbicast-cli", {ORBICAST_CLI}, "-processed.jpg", "-processed.jgw"},
      {"trimerge-cli --png", {TRIMERGE_CLI, "--png"}, "_48.png", "_48.pgw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    const std::string red = geotest::WriteGeoBandSet(folder.path(), kTile, 24, 16);
    const std::string picture = folder / (kTile + c.picture);
    WriteFile(picture + "/held", "a folder in the picture's place");
    WriteFile(folder / (kTile + c.world), "older world file");
    WriteFile(picture + ".aux.xml", "older projection");
    const std::string before = FileTreeSnapshot(folder.path());
    std::vector<std::string> command = c.options;
    command.push_back(red);
    const TRunResult run = Launch(command);
    EXPECT_TRUE(run.Exited(1)) << Told(run);
    EXPECT_EQ(FileTreeSnapshot(folder.path()), before) << Told(run);
  }
}

// With --skip-existing, each granule's output is left alone or written on
// its own: one granule's output being there does not skip the product.
TEST(SkipExisting, DecidesPerGranule) {
  const std::vector<hostile::TGranule> granules = {{"L1C_T46RER_A032490_20210908T043538", "T46RER_20210908T042701"},
                                                   {"L1C_T46REQ_A032490_20210908T043538", "T46REQ_20210908T042701"}};
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string ending;
  } cases[] = {
      {"orbicast-cli", {ORBICAST_CLI, "--skip-existing"}, "-processed.jpg"},
      {"trimerge-cli --png", {TRIMERGE_CLI, "--skip-existing", "--png"}, "_48.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    const std::string safe = hostile::WriteGranuleProduct(folder.path(), granules);
    const std::string first = folder / (granules[0].Tile + c.ending), second = folder / (granules[1].Tile + c.ending);
    WriteFile(first, "the first granule's older output");
    std::vector<std::string> command = c.options;
    command.push_back(safe);
    const TRunResult run = Launch(command);
    EXPECT_TRUE(run.Exited(0)) << Told(run);
    EXPECT_EQ(ReadWholeFile(first), "the first granule's older output") << "left alone";
    EXPECT_TRUE(fs::is_regular_file(second)) << "the second granule is written\n" << Told(run);
    EXPECT_TRUE(Holds(run.Output, "Skipped, the output exists: " + first)) << Told(run);

    const std::string written = ReadWholeFile(second);
    const TRunResult again = Launch(command);
    EXPECT_TRUE(again.Exited(0)) << Told(again);
    EXPECT_EQ(hostile::Occurrences(again.Output, "Skipped, the output exists: "), 2u) << Told(again);
    EXPECT_EQ(ReadWholeFile(second), written);
  }
}

// Granules that would give outputs of one name are refused, naming them,
// before anything is written; a granule listed many times over is one granule.
TEST(GranuleOutputNames, SharedNamesRefuseTheProductAndRepeatsCountOnce) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string ending, saved;
  } commands[] = {
      {"orbicast-cli", {ORBICAST_CLI}, "-processed.jpg", "Saved: "},
      {"trimerge-cli --png", {TRIMERGE_CLI, "--png"}, "_48.png", "Production of 48-bit PNG  complete!"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.what);
    {
      TestFolder folder;
      const std::string safe = hostile::WriteGranuleProduct(
          folder.path(), {{"L1C_T46RER_A032490_20210908T043538", "T46RER_20210908T042701"},
                          {"L1C_T46RER_A032491_20210908T043538", "T46RER_20210908T042701"}});
      const std::string before = FileTreeSnapshot(folder.path());
      std::vector<std::string> command = c.options;
      command.push_back(safe);
      const TRunResult run = Launch(command);
      EXPECT_TRUE(run.Exited(1)) << Told(run);
      EXPECT_TRUE(Holds(run.Errors, "L1C_T46RER_A032490_20210908T043538") &&
                  Holds(run.Errors, "L1C_T46RER_A032491_20210908T043538"))
          << "the reason names both granules\n" << Told(run);
      EXPECT_EQ(FileTreeSnapshot(folder.path()), before) << "nothing written";
    }
    {
      TestFolder folder;
      const hostile::TGranule granule{"L1C_T46RER_A032490_20210908T043538", "T46RER_20210908T042701"};
      const std::string safe =
          hostile::WriteGranuleProduct(folder.path(), std::vector<hostile::TGranule>(20000, granule));
      std::vector<std::string> command = c.options;
      command.push_back(safe);
      const TRunResult run = Launch(command);
      EXPECT_TRUE(run.Exited(0)) << Told(run);
      EXPECT_EQ(hostile::Occurrences(run.Output, c.saved), 1u) << "written once";
      EXPECT_TRUE(fs::is_regular_file(folder / (granule.Tile + c.ending)));
    }
  }
}

// Any output name that fits the file system is written with its map
// position; the hidden temporary and lock names beside it fit as well. The
// projection file (NAME.aux.xml) is 8 bytes longer than the picture's name:
// beyond 247 bytes it cannot exist, and the picture is saved without it.
TEST(LongOutputNames, AreWrittenWithTheirSideFiles) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string ending, world;
    std::vector<std::size_t> lengths;  // of the output's name
  } cases[] = {
      {"orbicast-cli", {ORBICAST_CLI}, "-processed.jpg", "-processed.jgw", {234, 244, 247, 252, 255}},
      {"trimerge-cli --png", {TRIMERGE_CLI, "--png"}, "_48.png", "_48.pgw", {234, 244, 247, 252, 254}},
  };
  for (const auto& c : cases) {
    for (const std::size_t length : c.lengths) {
      SCOPED_TRACE(std::string(c.what) + ", an output name of " + std::to_string(length) + " bytes");
      TestFolder folder;
      const std::string stem = "T19UDP_20170729_" + std::string(length - c.ending.size() - 16, 'x');
      const std::string red = geotest::WriteGeoBandSet(folder.path(), stem, 24, 16);
      std::vector<std::string> command = c.options;
      command.push_back(red);
      const TRunResult run = Launch(command);
      EXPECT_TRUE(run.Exited(0)) << Told(run);
      const std::string picture = folder / (stem + c.ending);
      ASSERT_EQ(fs::path(picture).filename().string().size(), length);
      EXPECT_TRUE(IsFile(picture)) << Told(run);
      const bool sideFilesFit = length + 8 <= 255;
      EXPECT_EQ(IsFile(folder / (stem + c.world)), sideFilesFit) << Told(run);
      EXPECT_EQ(IsFile(picture + ".aux.xml"), sideFilesFit) << Told(run);
      EXPECT_EQ(run.Errors.empty(), sideFilesFit) << "a warning only for the map position that cannot be kept\n"
                                                  << Told(run);
      EXPECT_EQ(HiddenNames(folder.path()), std::vector<std::string>{}) << "no temporary or lock file left";
    }
  }
}
