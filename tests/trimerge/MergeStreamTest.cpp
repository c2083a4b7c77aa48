// Merges written while the bands decode: the files hold the samples the
// whole image would have given, byte for byte, whatever the tile grid; a
// band that breaks off mid-file is reported and nothing is written.
#include "BandSetGenerator.h"
#include "ImageReadBack.h"
#include "merge/Merge.h"
#include "RecordingMergeView.h"
#include "TestFolder.h"

#include "image/ImageFile.h"
#include "image/ParallelWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

using trimerge::TSaveFormat;

namespace {

const char* const kTile = "T30VVH_20190101T112451";

std::string TilePath(const TestFolder& folder, const std::string& band) {
  return folder / (std::string(kTile) + "_" + band + ".jp2");
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The three bands, decoded independently, in one 48-bit bitmap.
kel::TDib WholeImage(const std::array<fixtures::BandImage, 3>& bands) {
  const auto width = static_cast<unsigned>(bands[0].width), height = static_cast<unsigned>(bands[0].height);
  kel::TDib image = kel::AllocateZeroedBitmap(FIT_RGB16, width, height, 48);
  for (unsigned y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(image.get(), static_cast<int>(height - 1 - y)));
    for (unsigned x = 0; x < width; ++x) {
      row[x].red = bands[0].at(x, y);
      row[x].green = bands[1].at(x, y);
      row[x].blue = bands[2].at(x, y);
    }
  }
  return image;
}

}  // namespace

// Tile rows of unequal height, a partial last one, and a TIFF whose first
// run of strips needs every tile row at once: the file is byte for byte the
// one the parallel writers make of the whole image.
TEST(TrimergeStreamedMerge, WritesExactlyWhatTheWholeImageGives) {
  const struct {
    int width, height, tileSize;
  } grids[] = {{301, 203, 64}, {37, 700, 16}, {130, 97, 128}, {1100, 70, 1024}};
  for (const auto& grid : grids) {
    SCOPED_TRACE(std::to_string(grid.width) + " x " + std::to_string(grid.height) + ", tiles " +
                 std::to_string(grid.tileSize));
    TestFolder folder;
    fixtures::WriteBandSet(folder.path(), grid.width, grid.height, {"B02", "B03", "B04"}, kTile,
                           {grid.tileSize, 3, 1});
    std::array<fixtures::BandImage, 3> bands;
    const char* codes[] = {"B04", "B03", "B02"};
    for (int c = 0; c < 3; ++c) bands[c] = fixtures::ReadJp2(TilePath(folder, codes[c]));
    const kel::TDib whole = WholeImage(bands);
    for (const auto format : {TSaveFormat::PNG, TSaveFormat::TIFF}) {
      const bool png = format == TSaveFormat::PNG;
      const std::string expected = folder / (png ? "expected.png" : "expected.tif");
      ASSERT_TRUE(kel::SaveRgb16Replacing(png ? FIF_PNG : FIF_TIFF, whole.get(), expected,
                                          png ? PNG_Z_BEST_SPEED : TIFF_DEFLATE, {}));
      RecordingMergeView view(format);
      ASSERT_EQ(Merge(TilePath(folder, "B03"), view), kel::TJobResult::Written);
      const std::string merged = folder / (std::string(kTile) + (png ? "_48.png" : "_48.tif"));
      EXPECT_TRUE(Bytes(merged) == Bytes(expected)) << merged;
      const auto read = png ? readback::ReadPng(merged) : readback::ReadTiff(merged);
      ASSERT_EQ(read.width, grid.width);
      EXPECT_EQ(read.at(grid.width - 1, grid.height - 1, 2), bands[2].at(grid.width - 1, grid.height - 1));
      EXPECT_EQ(view.stages.front(), "Processing red");
      EXPECT_EQ(view.labelInfo, "Finished");
    }
  }
}

// A band whose file breaks off after its first tile rows: the merge tells
// which band and why, in the captions' usual order, and writes nothing (no
// temporary or lock file either), in either format.
TEST(TrimergeStreamedMerge, ABandBrokenOffMidFileTellsWhyAndWritesNothing) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 300, 260, {"B02", "B03", "B04"}, kTile, {64, 3, 1});
  const std::string green = TilePath(folder, "B03");
  std::filesystem::resize_file(green, std::filesystem::file_size(green) * 6 / 10);
  const auto before = folder.Names();
  for (const auto format : {TSaveFormat::PNG, TSaveFormat::TIFF}) {
    RecordingMergeView view(format);
    EXPECT_EQ(Merge(TilePath(folder, "B02"), view), kel::TJobResult::Failed);
    EXPECT_EQ(folder.Names(), before) << "nothing written, nothing left";
    EXPECT_EQ(view.Messages(), (std::vector<std::string>{"Error loading green",
                                                         std::string("Failed to process file: ") + kTile + "_B02.jp2"}));
    ASSERT_EQ(view.reasons.size(), 1u);
    EXPECT_EQ(view.reasons[0].rfind(green + ": ", 0), 0u) << view.reasons[0];
    EXPECT_EQ(view.stages, (std::vector<std::string>{"Processing red", "Processing green", "Processing blue",
                                                     "Saving...this will take some time!",
                                                     std::string("Failed to process file: ") + kTile + "_B02.jp2"}));
  }
}
