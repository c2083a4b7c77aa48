#include "masks/CloudMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

using kel::TCloudState;

TEST(CloudMask, SceneClassesLeftOut) {
  for (std::uint32_t sceneClass = 0; sceneClass < 256; ++sceneClass) {
    const bool leftOut = sceneClass == 1 || sceneClass == 3 || sceneClass == 8 || sceneClass == 9 || sceneClass == 10;
    const TCloudState expected =
        sceneClass == 0 ? TCloudState::Unclassified : leftOut ? TCloudState::LeftOut : TCloudState::Clear;
    EXPECT_EQ(kel::SceneClassState(sceneClass), expected) << sceneClass;
  }
  EXPECT_EQ(kel::ClassificationState(false, false), TCloudState::Clear);
  EXPECT_EQ(kel::ClassificationState(true, false), TCloudState::LeftOut);
  EXPECT_EQ(kel::ClassificationState(false, true), TCloudState::LeftOut);
  EXPECT_EQ(kel::ClassificationState(true, true), TCloudState::LeftOut);
}

TEST(CloudMask, FactorIsTheSameWholeMultipleOnBothAxes) {
  const struct {
    std::uint32_t bandWidth, bandHeight, maskWidth, maskHeight;
    std::optional<int> factor;
  } cases[] = {
      {10980, 10980, 10980, 10980, 1}, {10980, 10980, 5490, 5490, 2}, {5490, 5490, 1830, 1830, 3},
      {10980, 10980, 1830, 1830, 6},   {10980, 8000, 5490, 4000, 2},  {10980, 10980, 2745, 2745, std::nullopt},
      {10980, 10980, 5490, 5489, std::nullopt}, {10980, 10980, 5490, 1830, std::nullopt},
      {1830, 1830, 5490, 5490, std::nullopt},   {10981, 10980, 5490, 5490, std::nullopt},
      {0, 0, 0, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kel::MaskFactor(c.bandWidth, c.bandHeight, c.maskWidth, c.maskHeight), c.factor)
        << c.bandWidth << " x " << c.bandHeight << " on " << c.maskWidth << " x " << c.maskHeight;
  EXPECT_EQ(kel::MaskMismatch(10980, 10980, "T_SCL_60m.jp2", 1000, 1000),
            "the bands measure 10980 x 10980 pixels and T_SCL_60m.jp2 1000 x 1000: the bands are not the same whole "
            "multiple (1, 2, 3 or 6) of the mask on both axes");
}

namespace {

kel::TCloudMask PatternMask(std::uint32_t width, std::uint32_t height) {
  kel::TCloudMask mask("m.jp2", width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) mask.Set(x, y, static_cast<TCloudState>((x * 7 + y * 3 + x * y) % 3));
  return mask;
}

}  // namespace

// Picture pixel (x, y) at scale s with a crop at (left, top) lies on mask
// pixel ((left + x) * s / f, (top + y) * s / f): the kept runs and the counts
// agree with that pixel by pixel, for full-size and reduced pictures.
TEST(CloudMask, PicturePixelsTakeTheMaskPixelUnderThem) {
  const kel::TCloudMask mask = PatternMask(37, 23);
  const struct {
    int factor, scale;
    std::int64_t left, top;
    std::int32_t width, height;
  } cases[] = {
      {1, 1, 0, 0, 37, 23},  {2, 1, 0, 0, 74, 46},  {2, 1, 5, 3, 60, 40}, {3, 1, 7, 1, 100, 60},
      {6, 1, 11, 5, 200, 120}, {6, 4, 2, 1, 50, 30}, {2, 4, 0, 0, 19, 12}, {1, 2, 3, 2, 16, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "factor " << c.factor << " scale " << c.scale << " at " << c.left << ","
                                      << c.top);
    const kel::TMaskOnPicture onPicture(mask, c.factor, c.scale, c.left, c.top);
    ASSERT_TRUE(onPicture.Covers(c.width, c.height));
    kel::TCloudCounts expected;
    std::vector<kel::TMaskOnPicture::TRun> runs;
    for (std::int32_t y = 0; y < c.height; ++y) {
      onPicture.KeptRuns(y, c.width, runs);
      std::vector<bool> kept(static_cast<size_t>(c.width), false);
      std::int32_t end = -1;
      for (const auto& run : runs) {
        ASSERT_LT(end, run.First) << "runs in order, apart, not empty";
        ASSERT_LT(run.First, run.Last);
        for (std::int32_t x = run.First; x < run.Last; ++x) kept[static_cast<size_t>(x)] = true;
        end = run.Last;
      }
      ASSERT_LE(end, c.width);
      for (std::int32_t x = 0; x < c.width; ++x) {
        const auto maskX = static_cast<std::uint32_t>((c.left + x) * c.scale / c.factor);
        const auto maskY = static_cast<std::uint32_t>((c.top + y) * c.scale / c.factor);
        const TCloudState state = mask.At(maskX, maskY);
        ASSERT_EQ(onPicture.StateAt(x, y), state) << x << "," << y;
        ASSERT_EQ(kept[static_cast<size_t>(x)], state == TCloudState::Clear) << x << "," << y;
        (state == TCloudState::Clear ? expected.Clear
                                     : state == TCloudState::LeftOut ? expected.LeftOut : expected.Unclassified)++;
      }
    }
    const kel::TCloudCounts counts = kel::CountStates(onPicture, c.width, c.height);
    EXPECT_EQ(counts.Unclassified, expected.Unclassified);
    EXPECT_EQ(counts.Clear, expected.Clear);
    EXPECT_EQ(counts.LeftOut, expected.LeftOut);
    EXPECT_EQ(counts.Pixels(), static_cast<std::uint64_t>(c.width) * c.height);
  }
}

TEST(CloudMask, CoversOnlyPicturesOnTheMask) {
  const kel::TCloudMask mask = PatternMask(10, 8);
  EXPECT_TRUE(kel::TMaskOnPicture(mask, 2, 1, 0, 0).Covers(20, 16));
  EXPECT_FALSE(kel::TMaskOnPicture(mask, 2, 1, 0, 0).Covers(21, 16));
  EXPECT_FALSE(kel::TMaskOnPicture(mask, 2, 1, 1, 0).Covers(20, 16));
  EXPECT_FALSE(kel::TMaskOnPicture(mask, 2, 1, 0, 1).Covers(20, 16));
  EXPECT_FALSE(kel::TMaskOnPicture(mask, 2, 1, -1, 0).Covers(2, 2));
  EXPECT_TRUE(kel::TMaskOnPicture(mask, 2, 4, 0, 0).Covers(5, 4));
  EXPECT_FALSE(kel::TMaskOnPicture(mask, 2, 4, 0, 0).Covers(6, 4));
}

// Four pixels share a byte: runs set from any column, of any length, leave
// their neighbours as they were.
TEST(CloudMask, RunsSetFromAnyColumnKeepTheirNeighbours) {
  kel::TCloudMask mask("m.jp2", 23, 2);
  std::vector<TCloudState> expected(23, TCloudState::Unclassified);
  int step = 0;
  for (std::uint32_t x = 0; x < 8; ++x)
    for (std::uint32_t count = 0; x + count <= 23; count += 3) {
      std::vector<TCloudState> run;
      for (std::uint32_t i = 0; i < count; ++i) run.push_back(static_cast<TCloudState>((++step * 7 + i) % 3));
      mask.SetRun(x, 1, run.data(), count);
      std::copy(run.begin(), run.end(), expected.begin() + x);
      for (std::uint32_t column = 0; column < 23; ++column) {
        ASSERT_EQ(mask.At(column, 1), expected[column]) << "run of " << count << " from " << x << ", column " << column;
        ASSERT_EQ(mask.At(column, 0), TCloudState::Unclassified) << "the row above";
      }
    }
}

// A picture averaged down by a step that is no whole number takes the mask
// pixel under each of its pixels' centres; centres off the mask are not
// classified.
TEST(CloudMask, LaidOntoACoarserGridTakesThePixelUnderEachCentre) {
  kel::TCloudMask mask("m.jp2", 4, 3);  // under a band of 8 x 6, a mask pixel for 2 x 2
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) mask.Set(x, y, x == 3 || y == 0 ? TCloudState::LeftOut : TCloudState::Clear);
  // Pixels 2.5 band pixels across from band pixel (1, 0): centres at 2.25, 4.75, 7.25 and 9.75 across
  // (mask columns 1, 2, 3, off), 1.25, 3.75 down (mask rows 0, 1).
  const kel::TCloudMask laid = kel::MaskOnGrid(mask, 2, 1, 0, 2.5, 4, 2);
  ASSERT_EQ(laid.Width(), 4u);
  ASSERT_EQ(laid.Height(), 2u);
  const TCloudState L = TCloudState::LeftOut, C = TCloudState::Clear, U = TCloudState::Unclassified;
  const TCloudState expected[2][4] = {{L, L, L, U}, {C, C, L, U}};
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(laid.At(x, y), expected[y][x]) << x << ", " << y;
}

// The 1 % rule and the share line take one denominator, the classified
// pixels: a tile mostly outside the swath keeps its mask.
TEST(CloudMask, TooLittleClearGroundIsJudgedAgainstTheClassifiedPixels) {
  const struct {
    kel::TCloudCounts counts;  // unclassified, clear, left out
    bool tooLittle;
  } cases[] = {
      {{600, 12, 988}, false},                    // 1.2 % of the classified, 0.5 % of all pixels
      {{0, 12, 988}, false},                      // no swath edge
      {{0, 9, 991}, true},                        // 0.9 %
      {{0, 10, 990}, false},                      // exactly 1 %
      {{99'000'000, 1'000'000, 0}, false},        // a tile mostly outside the swath
      {{99'000'000, 10'000, 1'000'000}, true},    // 0.99 % of the classified
      {{1'000'000, 0, 0}, true},                  // nothing classified
      {{0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.counts.Unclassified) + " " + std::to_string(c.counts.Clear) + " " +
                 std::to_string(c.counts.LeftOut));
    EXPECT_EQ(c.counts.TooLittleClear(), c.tooLittle);
    EXPECT_EQ(c.counts.Classified(), c.counts.Clear + c.counts.LeftOut);
  }
}

// A clear centre whose square (widened by the reach) touches clouds or
// no-data is a fringe: clear ground in the counts, but its sample is kept
// only when the fringes are.
TEST(CloudMask, LaidOntoACoarserGridMarksTheFringes) {
  kel::TCloudMask mask("m.jp2", 6, 4);  // columns 0 and 1 outside the swath, clouds at (4, 1) and (5, 3)
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 2; x < 6; ++x) mask.Set(x, y, TCloudState::Clear);
  mask.Set(4, 1, TCloudState::LeftOut);
  mask.Set(5, 3, TCloudState::LeftOut);
  const TCloudState L = TCloudState::LeftOut, C = TCloudState::Clear, U = TCloudState::Unclassified,
                    F = TCloudState::Fringe;
  const struct {
    double reach;
    TCloudState expected[2][3];
  } cases[] = {
      {0, {{U, C, F}, {U, C, L}}},
      {1, {{U, F, F}, {U, F, L}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reach);
    // Pixels 2 band pixels across: centres on mask columns 1, 3, 5 and rows 1, 3.
    const kel::TCloudMask laid = kel::MaskOnGrid(mask, 1, 0, 0, 2, 3, 2, c.reach);
    const kel::TMaskOnPicture onPicture(laid, 1);
    std::vector<kel::TMaskOnPicture::TRun> runs, fringeRuns;
    kel::TCloudCounts expected;
    for (std::int32_t y = 0; y < 2; ++y) {
      onPicture.KeptRuns(y, 3, runs);
      onPicture.KeepingFringe().KeptRuns(y, 3, fringeRuns);
      for (std::int32_t x = 0; x < 3; ++x) {
        const TCloudState state = c.expected[y][x];
        EXPECT_EQ(laid.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), state) << x << ", " << y;
        const auto in = [x](const std::vector<kel::TMaskOnPicture::TRun>& found) {
          return std::any_of(found.begin(), found.end(), [x](const auto& run) { return run.First <= x && x < run.Last; });
        };
        EXPECT_EQ(in(runs), state == C) << x << ", " << y;
        EXPECT_EQ(in(fringeRuns), state == C || state == F) << x << ", " << y;
        (state == L ? expected.LeftOut : state == U ? expected.Unclassified : expected.Clear)++;
      }
    }
    const kel::TCloudCounts counts = kel::CountStates(onPicture, 3, 2);
    EXPECT_EQ(counts.Clear, expected.Clear);
    EXPECT_EQ(counts.LeftOut, expected.LeftOut);
    EXPECT_EQ(counts.Unclassified, expected.Unclassified);
  }
}
