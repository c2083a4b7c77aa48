// Outputs that keep their input's map position, read back by GDAL: Orbicast's
// JPEG through its side files, Trimerge's TIFF through its keys and its PNG
// through side files; none where the input has none or it is switched off.
#include "ConversionFixtures.h"
#include "GdalFixtures.h"
#include "merge/Merge.h"
#include "ProductGenerator.h"
#include "RecordingMergeView.h"
#include "CommandRun.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

// The crop cases depend on this size: 1000 must lie beyond both edges, and a crop starting at 200,
// 200 must lie wholly outside.
constexpr int kWidth = 48, kHeight = 36;
const std::string kStem = "T29ABC_20200101";

// The transform is in GDAL's order: origin x at 0, pixel width at 1, origin y at 3, pixel height
// at 5, negative when rows run south. With pixels of 10 and -10, a crop at 8, 4 moves the origin
// by +80 and -40. The rotation terms are not used, so the result holds for a transform where they
// are zero.
std::array<double, 6> ShiftedTransform(int left, int top) {
  auto t = geotest::kTileTransform;
  t[0] += left * t[1];
  t[3] += top * t[5];
  return t;
}

// The failed ASSERT leaves only this helper, not the calling test; it keeps absent transforms from
// being compared. The tolerance is a millionth of a pixel's width for all six numbers, which
// leaves room for numbers that went through text.
void ExpectPlaced(const std::string& path, int epsg, const std::array<double, 6>& expected) {
  const geotest::TGdalView view = geotest::ReadWithGdal(path);
  EXPECT_EQ(view.epsg, epsg) << path;
  ASSERT_TRUE(view.hasTransform) << path;
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(view.transform[i], expected[i], 1e-6 * std::fabs(expected[1])) << i;
}

// The world file replaces the picture's extension, so the path must end in a dot and three
// letters. It comes first in the list and the .aux.xml second, an order the tests rely on when
// they index the result. Both world endings are tried whatever the picture's type, so pictures
// sharing a stem also share these files here.
std::vector<std::string> SideFilesOf(const std::string& picture) {
  std::vector<std::string> present;
  for (const char* ending : {".jgw", ".pgw"}) {
    const std::string world = picture.substr(0, picture.size() - 4) + ending;
    if (std::filesystem::exists(world)) present.push_back(world);
  }
  // Appended to the full name, unlike the world file: "a.jpg" has "a.jgw" but "a.jpg.aux.xml".
  if (std::filesystem::exists(picture + ".aux.xml")) present.push_back(picture + ".aux.xml");
  return present;
}

// The processor is built from the three members above it. Members are initialised in the order
// they are declared, so it must stay last.
struct Orbicast {
  RecordingOrbicastView view;
  orbicast::TPlainConversionSettings settings;
  orbicast::TEventLog log{QLocale(QLocale::English, QLocale::UnitedStates)};
  TestProcessor processor{view, settings, log};

  explicit Orbicast(orbicast::TSettingValues values = {}) : settings(std::move(values)) {}
  // A failed run is recorded but does not stop the test, and the output name is still returned. A
  // test that expects failure calls ProcessFile itself.
  std::string Convert(const std::string& path) {
    EXPECT_TRUE(processor.ProcessFile(path)) << path;
    return processor.OutputName();
  }
};

// Right and bottom are edges, not sizes: 8, 4, 40, 30 keeps 32 x 26 pixels.
orbicast::TSettingValues Cropped(int left, int top, int right, int bottom) {
  orbicast::TSettingValues values;
  values.CropLeft = left;
  values.CropTop = top;
  values.CropRight = right;
  values.CropBottom = bottom;
  return values;
}

// Only the left and top edges move the origin. Cutting 1000 back to the image's own edge changes
// the size but not the position, while a crop refused as a whole must not shift anything.
TEST(MapPosition, OrbicastsJpegIsPlacedAsTheCropActuallyApplied) {
  const struct {
    const char* name;
    orbicast::TSettingValues values;
    int left, top;
  } cases[] = {
      {"whole image", {}, 0, 0},
      {"crop", Cropped(8, 4, 40, 30), 8, 4},
      {"crop held to the image", Cropped(20, 10, 1000, 1000), 20, 10},
      {"refused crop keeps the whole image", Cropped(200, 200, 300, 300), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const std::string red = geotest::WriteGeoBandSet(folder.path(), kStem, kWidth, kHeight);
    Orbicast orbicast(c.values);
    const std::string jpeg = orbicast.Convert(red);
    // The world file and the .aux.xml. A world file has no place for a coordinate system, so the
    // EPSG code checked next needs another carrier.
    EXPECT_EQ(SideFilesOf(jpeg).size(), 2u);
    ExpectPlaced(jpeg, geotest::kUtm29, ShiftedTransform(c.left, c.top));
  }
}

TEST(MapPosition, NoSideFilesWithoutAPositionOrWhenSwitchedOff) {
  TestFolder folder;
  const std::string plainSet = fixtures::WriteBandSet(folder.path(), 32, 24, {"B04", "B03", "B02"}, "T30VVH_20190101T112451")[0];
  const std::string geoSet = geotest::WriteGeoBandSet(folder.path(), kStem, kWidth, kHeight);
  orbicast::TSettingValues off;
  off.WriteMapPosition = false;
  const struct {
    const char* name;
    std::string input;
    orbicast::TSettingValues values;
  } cases[] = {{"band set without a position", plainSet, {}}, {"switched off", geoSet, off}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Orbicast orbicast(c.values);
    const std::string jpeg = orbicast.Convert(c.input);
    // Checked first because the list of side files would also be empty if no picture had been
    // written.
    EXPECT_TRUE(std::filesystem::exists(jpeg));
    EXPECT_TRUE(SideFilesOf(jpeg).empty());
    // Having no position is a normal case: the user is shown no message about it.
    EXPECT_TRUE(orbicast.view.messages.empty());
  }
}

TEST(MapPosition, LandsatSetAndTrimergesTiffGiveTheirPositionToTheJpeg) {
  TestFolder folder;
  // QUILLMARK_TEST_FILES must be set, as its value goes straight into a std::string.
  for (const char* band : {"B1", "B2", "B3", "B4"}) {
    const std::string name = std::string("LE07_L1TP_107068_20220310_20220405_02_T1_") + band + ".TIF";
    std::filesystem::copy_file(std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/" + name, folder / name);
  }
  const std::string landsatRed = folder / "LE07_L1TP_107068_20220310_20220405_02_T1_B3.TIF";
  // The expected position is read from the red band's own file, while the run is started from
  // another band of the set.
  const std::array<double, 6> landsat = geotest::ReadWithGdal(landsatRed).transform;
  Orbicast landsatRun;
  ExpectPlaced(landsatRun.Convert(folder / "LE07_L1TP_107068_20220310_20220405_02_T1_B2.TIF"), 32652, landsat);

  const std::string red = geotest::WriteGeoBandSet(folder.path(), kStem, kWidth, kHeight);
  RecordingMergeView merge(trimerge::TSaveFormat::TIFF);
  ASSERT_EQ(Merge(red, merge), kel::TJobResult::Written);
  // The position passes through two programs here: from the bands into the TIFF's keys, then from
  // those, shifted by the crop, into the JPEG's side files.
  Orbicast pictureRun(Cropped(4, 6, 30, 30));
  ExpectPlaced(pictureRun.Convert(folder / (kStem + "_48.tif")), geotest::kUtm29, ShiftedTransform(4, 6));
}

TEST(MapPosition, FailedRunKeepsTheOlderSetAndAPictureWithoutPositionTakesItsSideFilesAway) {
  TestFolder folder;
  const std::string red = geotest::WriteGeoBandSet(folder.path(), kStem, kWidth, kHeight);
  const std::string jpeg = Orbicast().Convert(red);
  const std::vector<std::string> sideFiles = SideFilesOf(jpeg);
  ASSERT_EQ(sideFiles.size(), 2u);
  const std::string olderJpeg = ReadWholeFile(jpeg), olderWorld = ReadWholeFile(sideFiles[0]),
                    olderAux = ReadWholeFile(sideFiles[1]);

  // The green band broken: the run fails before anything is saved.
  const std::string green = folder / (kStem + "_B03.jp2");
  const std::string greenBytes = ReadWholeFile(green);
  // The temporary stream closes at the end of the statement, so the shortened file is on disk
  // before the run. The band is still found by name and fails only when it is read.
  std::ofstream(green, std::ios::binary | std::ios::trunc) << greenBytes.substr(0, 200);
  // A crop unlike the first run's, so that a side file written too early would differ from the
  // older one.
  Orbicast failing(Cropped(8, 8, 20, 20));
  EXPECT_FALSE(failing.processor.ProcessFile(red));
  EXPECT_EQ(ReadWholeFile(jpeg), olderJpeg);
  EXPECT_EQ(ReadWholeFile(sideFiles[0]), olderWorld);
  EXPECT_EQ(ReadWholeFile(sideFiles[1]), olderAux);

  std::ofstream(green, std::ios::binary | std::ios::trunc) << greenBytes;
  orbicast::TSettingValues off;
  off.WriteMapPosition = false;
  // The same output path as before. Side files left there would still give the new picture a
  // position.
  EXPECT_EQ(Orbicast(off).Convert(red), jpeg);
  EXPECT_TRUE(SideFilesOf(jpeg).empty());
}

TEST(MapPosition, TrimergesTiffCarriesKeysAndItsPngSideFiles) {
  TestFolder folder;
  const std::string red = geotest::WriteGeoBandSet(folder.path(), kStem, kWidth, kHeight);
  // The TIFF must come first. Both outputs share the stem "_48", so the PNG's .pgw would otherwise
  // be counted as a side file of the TIFF.
  for (const auto format : {trimerge::TSaveFormat::TIFF, trimerge::TSaveFormat::PNG}) {
    RecordingMergeView view(format);
    ASSERT_EQ(Merge(red, view), kel::TJobResult::Written);
    const std::string output = trimerge::OutputPathOf(kel::Jpeg2000BandSet(red), format, "");
    ExpectPlaced(output, geotest::kUtm29, geotest::kTileTransform);
    EXPECT_EQ(SideFilesOf(output).size(), format == trimerge::TSaveFormat::PNG ? 2u : 0u);
  }
}

TEST(MapPosition, NoGeorefOptionOfBothCommandsWritesNone) {
  TestFolder folder;
  const std::string red = geotest::WriteGeoBandSet(folder.path(), kStem, kWidth, kHeight);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{ORBICAST_CLI, "-q", "--no-georef", red},
        std::vector<std::string>{TRIMERGE_CLI, "-q", "--no-georef", "--png", red},
        std::vector<std::string>{TRIMERGE_CLI, "-q", "--no-georef", "--tiff", red}}) {
    SCOPED_TRACE(command.back() + " " + command[2]);
    const CommandResult result = RunCommand(command);
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
  // The comparison covers the order too, so the names stand in byte order, "-" before "_". Any
  // side file would add a name.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{kStem + "-processed.jpg", kStem + "_48.png", kStem + "_48.tif",
                                                      kStem + "_B02.jp2", kStem + "_B03.jp2", kStem + "_B04.jp2"}));
  // The TIFF carries its position inside, so the folder's listing cannot show that it was left
  // out.
  EXPECT_FALSE(geotest::ReadWithGdal(folder / (kStem + "_48.tif")).hasTransform);
}

// An output whose side files are missing is no complete output: a run
// with --skip-existing makes it again, and leaves it alone once whole.
TEST(MapPosition, SkipExistingLeavesAnInputAloneOnlyWithItsSideFiles) {
  TestFolder folder;
  const std::string red = geotest::WriteGeoBandSet(folder.path(), kStem, kWidth, kHeight);
  const struct {
    std::vector<std::string> command;
    std::string output;
  } cases[] = {
      {{ORBICAST_CLI, "--skip-existing", red}, folder / (kStem + "-processed.jpg")},
      {{TRIMERGE_CLI, "--skip-existing", "--png", red}, folder / (kStem + "_48.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    ASSERT_EQ(RunCommand(c.command).exitCode, 0);
    const std::vector<std::string> sideFiles = SideFilesOf(c.output);
    ASSERT_EQ(sideFiles.size(), 2u);
    // Removed one at a time: the run restores the set before the next file goes, so either file
    // missing alone must be enough to convert again.
    for (const std::string& missing : sideFiles) {
      std::filesystem::remove(missing);
      const CommandResult again = RunCommand(c.command);
      EXPECT_EQ(again.exitCode, 0) << again.err;
      EXPECT_EQ(again.out.find("Skipped"), std::string::npos) << again.out;
      EXPECT_TRUE(std::filesystem::exists(missing)) << missing;
    }
    // No -q in these commands, since the message is looked for in the standard output.
    const CommandResult whole = RunCommand(c.command);
    EXPECT_NE(whole.out.find("Skipped, the output exists: " + c.output), std::string::npos) << whole.out;
  }
}

}  // namespace

// A product zip's bands are placed as band files are (GDAL reads only their
// header bytes); a 20 m set's crop is shifted in its own, coarser pixels.
TEST(MapPosition, ProductZipsAndCoarserSetsArePlaced) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(
      folder.path(),
      std::string(std::getenv("QUILLMARK_TEST_FILES")) +
          "/products/S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE/MTD_MSIL2A.xml",
      4, 4, {"B02", "B03", "B04"});
  // The product's band files are replaced under their own names by bands that have a map position.
  for (const std::string& band : fixtures::ProductBandFiles(safe, {"B02", "B03", "B04"}))
    geotest::WriteGeoBand(band, kWidth, kHeight);
  const std::string zip = fixtures::ZipFolder(safe, folder / "product.zip", fixtures::ZipCompression::Stored);
  // With the folder gone, the zip is the only source left for the bands.
  std::filesystem::remove_all(safe);
  Orbicast fromZip(Cropped(8, 4, 40, 30));
  const std::string jpeg = fromZip.Convert(zip);
  EXPECT_EQ(jpeg, folder / "T33XWJ_20220413T150759_10m-processed.jpg");
  ExpectPlaced(jpeg, geotest::kUtm29, ShiftedTransform(8, 4));

  auto coarse = geotest::kTileTransform;
  // The same origin as the tile's, with pixels of 20 m.
  coarse[1] = 20, coarse[5] = -20;
  for (const char* band : {"B02", "B03", "B04"})
    geotest::WriteGeoBand(folder / ("T29ABC_20200101_" + std::string(band) + "_20m.jp2"), kWidth, kHeight,
                          geotest::kUtm29, coarse);
  Orbicast twentyMetres(Cropped(8, 4, 40, 30));  // 10 m pixels: 4, 2 at 20 m
  const std::string coarseJpeg = twentyMetres.Convert(folder / "T29ABC_20200101_B03_20m.jp2");
  auto shifted = coarse;
  // 4 * 20 = 80 m east and 2 * 20 = 40 m south, the same ground as 8 and 4 pixels of 10 m. The y
  // origin is reduced because rows run south.
  shifted[0] += 4 * 20, shifted[3] -= 2 * 20;
  ExpectPlaced(coarseJpeg, geotest::kUtm29, shifted);
}
