// The quick look's parts: its name, the grid it is decoded on and averaged
// onto, the averaging itself and its map position.
#include "conversion/GridAveraging.h"
#include "conversion/QuickLook.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orbicast::QuickLookGridOf;

// Size 0 leaves the name as it is, and an empty name stays empty whatever the size, so neither
// gains a "-0px" or a bare "-1024px".
TEST(QuickLook, NameGetsTheSizeBeforeItsExtension) {
  const struct {
    std::string output;
    int size;
    std::string expected;
  } cases[] = {
      {"T30VVH_20190101T112451-processed.jpg", 1024, "T30VVH_20190101T112451-processed-1024px.jpg"},
      {"/data/out/T29UNU_20221005T115411_10m-processed.jpg", 64, "/data/out/T29UNU_20221005T115411_10m-processed-64px.jpg"},
      {"x-processed.jpg", 0, "x-processed.jpg"},
      {"", 1024, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(orbicast::QuickLookName(c.output, c.size), c.expected) << c.output;
}

// The longer side of the crop sets the step: 2002 x 1000 pixels at size 200 give 2002 / 200 =
// 10.01, so three halvings (8) still hold the size while four (16) would not. The shorter side
// becomes 1000 / 10.01, rounded to 100.
TEST(QuickLook, GridIsTheCoarsestLevelThatHoldsTheSizeRoundedOutwards) {
  const struct {
    const char* name;
    kel::TJp2Rect crop;
    // The full size counts as one of the levels: a file with 2 of them allows a single halving,
    // although the step of 10.7 would take three.
    std::uint32_t width, height, levels;
    int size;
    std::int32_t quickWidth, quickHeight;
    unsigned reduce;
    // Given in full-size pixels, rounded outwards to multiples of 1 << reduce: 1001 to 3003
    // becomes 1000 to 3008 at 8. The image's edge caps it, so 1001 stays 1001 rather than 1008.
    kel::TJp2Rect decoded;
  } cases[] = {
      {"full tile", {0, 0, 10980, 10980}, 10980, 10980, 6, 1024, 1024, 1024, 3, {0, 0, 10980, 10980}},
      {"crop, wider than high", {1001, 500, 3003, 1500}, 10980, 10980, 6, 200, 200, 100, 3, {1000, 496, 3008, 1504}},
      {"as many halvings as the file holds", {0, 0, 10980, 10980}, 10980, 10980, 2, 1024, 1024, 1024, 1, {0, 0, 10980, 10980}},
      {"higher than wide", {0, 0, 300, 900}, 300, 900, 6, 100, 33, 100, 3, {0, 0, 300, 900}},
      {"edge held to the image", {0, 0, 1001, 1001}, 1001, 1001, 6, 100, 100, 100, 3, {0, 0, 1001, 1001}},
      {"never enlarged", {0, 0, 300, 200}, 300, 200, 6, 1024, 300, 200, 0, {0, 0, 300, 200}},
      {"exactly the size", {0, 0, 512, 256}, 512, 256, 6, 512, 512, 256, 0, {0, 0, 512, 256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const orbicast::TQuickLookGrid grid = QuickLookGridOf(c.crop, c.width, c.height, c.levels, c.size);
    EXPECT_EQ(grid.Width, c.quickWidth);
    EXPECT_EQ(grid.Height, c.quickHeight);
    EXPECT_EQ(grid.Reduce, c.reduce);
    EXPECT_EQ(grid.Decoded.Left, c.decoded.Left);
    EXPECT_EQ(grid.Decoded.Top, c.decoded.Top);
    EXPECT_EQ(grid.Decoded.Right, c.decoded.Right);
    EXPECT_EQ(grid.Decoded.Bottom, c.decoded.Bottom);
    EXPECT_EQ(grid.From.Step, 1u << c.reduce);
    // The target starts at the crop's own corner, 1001, not at the decoded 1000; the averaging
    // makes up the difference.
    EXPECT_EQ(grid.To.Left, c.crop.Left);
    EXPECT_EQ(grid.To.Top, c.crop.Top);
    EXPECT_EQ(grid.Area.Right, c.crop.Right);
    EXPECT_EQ(grid.Area.Bottom, c.crop.Bottom);
  }
}

// One row of samples averaged onto `width` pixels of one row.
std::vector<std::uint16_t> AveragedRow(std::vector<std::uint16_t> source, const orbicast::TGridPlace& from,
                                       std::int32_t width, const orbicast::TGridPlace& to,
                                       const orbicast::TBandArea& area) {
  // The filler is neither 0 nor an expected value, so a pixel left unwritten fails even where
  // no-data is expected.
  std::vector<std::uint16_t> target(static_cast<std::size_t>(width), 12345);
  const kel::TSampleSink sink{reinterpret_cast<std::uint8_t*>(target.data()), width * 2, 2};
  orbicast::AverageOnto(orbicast::PackedRows(source.data(), static_cast<std::int32_t>(source.size()), 1), from, sink,
                        width, 1, to, area, 2);
  return target;
}

// In the first case a target pixel covers 1.5 samples: (10 + 0.5 * 20) / 1.5 = 13.3 gives 13.
// Zeros carry no weight, so 0 and 20 average to 20, not 10.
TEST(QuickLook, AveragingWeighsEachSampleByTheAreaCoveredAndLeavesNoDataOut) {
  const struct {
    const char* name;
    std::vector<std::uint16_t> source;
    orbicast::TGridPlace from, to;
    // Samples beyond the area don't count: the last case ends at 3, so its second pixel takes 30
    // alone, not the 60 that 30 and 90 would give.
    orbicast::TBandArea area;
    std::vector<std::uint16_t> expected;
  } cases[] = {
      {"a pixel and a half each", {10, 20, 40}, {0, 0, 1}, {0, 0, 1.5}, {0, 0, 3, 1}, {13, 33}},
      {"no-data left out", {0, 20, 40, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 4, 1}, {20, 40}},
      {"nothing but no-data", {0, 0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 4, 1}, {0, 0}},
      {"coarse source, finer target", {100, 300}, {0, 0, 4}, {1, 0, 2}, {1, 0, 7, 1}, {100, 200, 300}},
      {"past the area: its part inside", {10, 20, 30, 90}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3, 1}, {15, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AveragedRow(c.source, c.from, static_cast<std::int32_t>(c.expected.size()), c.to, c.area), c.expected);
  }
}

TEST(QuickLook, MapPositionKeepsTheCornerAndScalesThePixels) {
  kel::TGeoreference whole;
  whole.Transform = {399960.0, 10.0, 0.0, 5900040.0, 0.0, -10.0};
  // The corner moves by 40 and 30 full-size pixels of 10 units, 400 east and 300 south; only the
  // pixel size is multiplied by 2.5.
  const kel::TGeoreference placed = orbicast::PlacedGeoreference(whole, {40, 30, 2.5});
  const std::array<double, 6> expected{399960.0 + 400, 25.0, 0.0, 5900040.0 - 300, 0.0, -25.0};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(placed.Transform[i], expected[i]) << i;
}

}  // namespace
