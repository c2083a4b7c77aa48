// Sentinel-2 bands as GeoTIFFs, as the cloud archives serve them (tiled,
// deflated, with overviews), under both namings: Earth Search's item folder
// ("<item id>/B04.tif") and ESA's names with ".tif". The same bands as JPEG
// 2000 files must give the same picture, byte for byte; the outputs are named
// after the folder or as ESA's names are; a quick look reads an overview.
#include "BandSetGenerator.h"
#include "CloudMaskGenerator.h"
#include "CommandRun.h"
#include "GeoTiffGenerator.h"
#include "TestFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 300, kHeight = 260;
const char* const kCodes[] = {"B02", "B03", "B04", "B08"};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

fixtures::BandImage Band(int index) { return fixtures::MakeBand(kWidth, kHeight, fixtures::BandNumberOf(kCodes[index])); }

// The four bands written as `<folder>/<prefix><code><suffix>` by `write`.
template <class Write>
std::string WriteBands(const std::string& folder, const std::string& prefix, const std::string& suffix, Write write) {
  fs::create_directories(folder);
  for (int i = 0; i < 4; ++i) write(folder + "/" + prefix + kCodes[i] + suffix, Band(i));
  return folder + "/" + prefix;
}

void Jp2(const std::string& path, const fixtures::BandImage& band) { fixtures::WriteJp2(path, band); }
void Tiff(const std::string& path, const fixtures::BandImage& band) { fixtures::WriteGeoTiff(path, band); }

CommandResult Convert(const std::vector<std::string>& options, const std::string& input) {
  std::vector<std::string> arguments{ORBICAST_CLI};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(input);
  return RunCommand(arguments);
}

struct Naming {
  const char* name;
  std::string folder, prefix, suffix;  // the band file: folder/prefix<code>suffix
  std::string output, falseColourOutput;  // beside the bands
};

TEST(GeoTiffBands, EveryNamingGivesTheJpeg2000SetsPictureUnderItsOwnName) {
  TestFolder root;
  const std::string item = "S2A_T33XWJ_20220413T150759_L2A";
  const std::vector<Naming> namings = {
      {"item folder", root / item, "", ".tif", item + "-processed.jpg", item + "_NIR-processed.jpg"},
      {"ESA Level-2A", root / "l2a", "T33XWJ_20220413T150759_", "_10m.tif",
       "T33XWJ_20220413T150759_10m-processed.jpg", "T33XWJ_20220413T150759_10m_NIR-processed.jpg"},
      {"ESA Level-1C", root / "l1c", "T33XWJ_20220413T150759_", ".tif", "T33XWJ_20220413T150759-processed.jpg",
       "T33XWJ_20220413T150759-processed.jpg"},
  };
  const std::string jp2 = WriteBands(root / "jp2", "T33XWJ_20220413T150759_", ".jp2", Jp2);
  for (const bool falseColour : {false, true}) {
    const std::string given = falseColour ? "B08" : "B03";
    const CommandResult reference = Convert({}, jp2 + given + ".jp2");
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string jp2Output = root / "jp2/T33XWJ_20220413T150759-processed.jpg";
    const std::string expected = ReadWhole(jp2Output);
    ASSERT_FALSE(expected.empty());
    fs::remove(jp2Output);
    for (const Naming& naming : namings) {
      const std::string bands = WriteBands(naming.folder, naming.prefix, naming.suffix, Tiff);
      const CommandResult run = Convert({}, bands + given + naming.suffix);
      ASSERT_EQ(run.exitCode, 0) << naming.name << "\n" << run.out << run.err;
      const std::string output = naming.folder + "/" + (falseColour ? naming.falseColourOutput : naming.output);
      ASSERT_TRUE(fs::exists(output)) << naming.name << ": " << output << "\n" << run.out;
      EXPECT_TRUE(ReadWhole(output) == expected) << naming.name << (falseColour ? " false colour" : "");
      fs::remove(output);
    }
  }
}

// The overviews of the test's bands hold one value everywhere: a quick look
// read from them is a flat grey, one read from the full bands is not.
TEST(GeoTiffBands, AQuickLookReadsTheOverviewNotTheFullBand) {
  TestFolder root;
  const std::string folder = root / "S2B_T20EPT_20250731T131905_L2A";
  fixtures::GeoTiffOptions options;
  options.overviewValue = 1500;
  WriteBands(folder, "", ".tif", [&](const std::string& path, const fixtures::BandImage& band) {
    fixtures::WriteGeoTiff(path, band, options);
  });
  const CommandResult run = Convert({"--max-size", "70"}, folder + "/B04.tif");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  FIBITMAP* picture =
      FreeImage_Load(FIF_JPEG, (folder + "/S2B_T20EPT_20250731T131905_L2A-processed-70px.jpg").c_str(), 0);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(picture), 70u);
  int lowest = 255, highest = 0;
  for (unsigned y = 0; y < FreeImage_GetHeight(picture); ++y) {
    const BYTE* row = FreeImage_GetScanLine(picture, y);
    for (unsigned x = 0; x < FreeImage_GetWidth(picture) * 3; ++x) {
      lowest = std::min<int>(lowest, row[x]);
      highest = std::max<int>(highest, row[x]);
    }
  }
  FreeImage_Unload(picture);
  EXPECT_LE(highest - lowest, 2) << "the quick look was not read from the overview";
}

// A scene classification beside the bands, "SCL.tif" in an item folder or
// ESA's "_SCL_20m.tif", keeps the clouds out of the limits as the JPEG 2000
// set's "_SCL_20m.jp2" does: the same picture, and not the plain one.
TEST(GeoTiffBands, TheSceneClassificationBesideTheBandsLeavesCloudsOut) {
  TestFolder root;
  // Large enough for the limits to count the clear samples alone.
  const fixtures::MaskImage classes = fixtures::MakeSceneClasses(300, 240, 3);
  const fixtures::CloudyBands bands = fixtures::MakeCloudyBands(classes, 2);
  const fixtures::BandImage* rgb[] = {&bands.blue, &bands.green, &bands.red};  // B02, B03, B04
  const std::string stem = "T33XWJ_20220413T150759";
  const auto write = [&](const std::string& folder, const std::string& prefix, const std::string& suffix,
                         const std::string& mask, bool tiff) {
    fs::create_directories(folder);
    for (int i = 0; i < 3; ++i) {
      const std::string path = folder + "/" + prefix + kCodes[i] + suffix;
      if (tiff) fixtures::WriteGeoTiff(path, *rgb[i]);
      else fixtures::WriteJp2(path, *rgb[i]);
    }
    if (mask.empty()) return;
    if (tiff) fixtures::WriteGeoTiffMask(folder + "/" + mask, classes);
    else fixtures::WriteMaskJp2(folder + "/" + mask, classes);
  };
  write(root / "jp2", stem + "_", "_10m.jp2", stem + "_SCL_20m.jp2", false);
  write(root / "plain", stem + "_", "_10m.jp2", "", false);
  write(root / "item", "", ".tif", "SCL.tif", true);
  write(root / "esa", stem + "_", "_10m.tif", stem + "_SCL_20m.tif", true);
  const std::string output = stem + "_10m-processed.jpg";
  for (const char* folder : {"jp2", "plain"})
    ASSERT_EQ(Convert({}, root / (folder + ("/" + stem) + "_B03_10m.jp2")).exitCode, 0);
  const std::string masked = ReadWhole(root / ("jp2/" + output));
  const std::string plain = ReadWhole(root / ("plain/" + output));
  ASSERT_FALSE(masked == plain) << "the mask made no difference";
  const CommandResult item = Convert({}, root / "item/B03.tif");
  ASSERT_EQ(item.exitCode, 0) << item.err;
  EXPECT_NE(item.out.find("Clouds left out of the limits"), std::string::npos) << item.out;
  EXPECT_TRUE(ReadWhole(root / "item/item-processed.jpg") == masked) << "item folder";
  ASSERT_EQ(Convert({}, root / ("esa/" + stem + "_B03_10m.tif")).exitCode, 0);
  EXPECT_TRUE(ReadWhole(root / ("esa/" + output)) == masked) << "ESA's names";
}

// A TIFF that is no Sentinel-2 band name stays what it was: a plain TIFF set
// or a single picture; a band whose neighbours are missing fails naming them.
TEST(GeoTiffBands, AMissingNeighbourFailsNamingIt) {
  TestFolder root;
  const std::string folder = root / "S2A_T13TDE_20240422T174753_L2A";
  fs::create_directories(folder);
  fixtures::WriteGeoTiff(folder + "/B04.tif", Band(2));
  fixtures::WriteGeoTiff(folder + "/B03.tif", Band(1));
  const CommandResult run = Convert({}, folder + "/B04.tif");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("B02.tif"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder + "/S2A_T13TDE_20240422T174753_L2A-processed.jpg"));
}

}  // namespace
