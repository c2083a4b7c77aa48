/*
 * Checks the histogram and the stretch limits that are taken from the samples a cloud mask keeps.
 * Both tests build samples and a mask in memory, work out the expected result by a slower, direct
 * route and compare it with what the conversion code returns. The first covers the counting, the
 * second the limits and lookup table built from the counts, on both sides of the smallest number
 * of kept samples.
 */
#include "conversion/MaskedLimits.h"

#include "ConversionFixtures.h"
#include "CountingFixtures.h"

#include <gtest/gtest.h>

using orbicast::TMaskedOutcome;
using orbicast::TSampleRows;

// Only the samples on kept pixels are counted, on every core, whatever the
// rows' stride, crop and the mask's factor; no-data is never counted.
TEST(MaskedLimits, CountsTheSamplesOnKeptPixelsOnly) {
  const std::int32_t bufferWidth = 410, bufferHeight = 700;
  const std::vector<std::uint16_t> buffer = PatternSamples(bufferWidth, bufferHeight);
  const kel::TCloudMask mask = PatternMask(140, 240);
  // Offsets such as 17 and 5 are no multiples of factor 3, so the region starts inside a mask
  // pixel. The last case ends exactly on the mask's lower edge: 3 + 237 = 240.
  const struct {
    int factor;
    std::int32_t left, top, width, height;
  } cases[] = {{3, 0, 0, 410, 700}, {3, 17, 5, 300, 650}, {2, 1, 1, 200, 300}, {1, 0, 3, 139, 237}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "factor " << c.factor << " at " << c.left << "," << c.top);
    const TSampleRows rows =
        orbicast::PackedRows(buffer.data(), bufferWidth, bufferHeight).Region(c.left, c.top, c.width, c.height);
    const kel::TMaskOnPicture onPicture(mask, c.factor, 1, c.left, c.top);
    ASSERT_TRUE(onPicture.Covers(c.width, c.height));
    kel::THistogramCells counted(orbicast::kHistogramCells, 0);
    orbicast::CountKeptSamples(rows, onPicture, counted);

    kel::THistogramCells expected(orbicast::kHistogramCells, 0);
    for (std::int32_t y = 0; y < c.height; ++y)
      for (std::int32_t x = 0; x < c.width; ++x) {
        // The crop offset is added before the division. With factor 3 and left 17, x = 0 falls on
        // mask column 5 and x = 1 already on column 6.
        const auto maskState = mask.At(static_cast<std::uint32_t>((c.left + x) / c.factor),
                                       static_cast<std::uint32_t>((c.top + y) / c.factor));
        const std::uint16_t sample = buffer[static_cast<size_t>(c.top + y) * bufferWidth + c.left + x];
        if (maskState == kel::TCloudState::Clear && sample != 0) ++expected[sample];
      }
    EXPECT_EQ(counted, expected);
  }
}

// The limits are those of the kept samples; at 65536 kept samples or fewer
// the plain limits of every sample come instead.
TEST(MaskedLimits, LimitsOfTheKeptSamplesOrThePlainOnes) {
  const orbicast::TPlainConversionSettings settings;
  // Left half of each row left out and bright, right half kept and dark.
  for (const std::int32_t keptPerRow : {65537, 65536}) {
    SCOPED_TRACE(keptPerRow);
    const std::int32_t width = 2 * keptPerRow, height = 1;
    std::vector<std::uint16_t> samples(static_cast<size_t>(width));
    kel::TCloudMask mask("m.jp2", static_cast<std::uint32_t>(width), 1);
    std::vector<std::uint16_t> kept, all;
    for (std::int32_t x = 0; x < width; ++x) {
      const bool cloud = x < keptPerRow;
      samples[static_cast<size_t>(x)] = static_cast<std::uint16_t>(cloud ? 20000 + x % 9000 : 500 + x % 3000);
      mask.Set(static_cast<std::uint32_t>(x), 0, cloud ? kel::TCloudState::LeftOut : kel::TCloudState::Clear);
      if (!cloud) kept.push_back(samples[static_cast<size_t>(x)]);
      all.push_back(samples[static_cast<size_t>(x)]);
    }
    orbicast::TChannelLimits limits;
    orbicast::TLut16to8 lut{};
    const TMaskedOutcome outcome = orbicast::BuildMaskedChannelLut(
        orbicast::PackedRows(samples.data(), width, height), kel::TMaskOnPicture(mask, 1), settings, limits, lut);
    const bool enough = keptPerRow > 65536;
    EXPECT_EQ(outcome, enough ? TMaskedOutcome::MaskUsed : TMaskedOutcome::TooFewClearSamples);
    const ExpectedStretch expected(enough ? kept : all, settings.HistLowPercent(), settings.HistHighPercent());
    EXPECT_EQ(limits.Min, expected.lower);
    EXPECT_EQ(limits.Max, expected.upper);
    EXPECT_EQ(lut[static_cast<size_t>(expected.upper)], 255);
    EXPECT_EQ(lut[static_cast<size_t>(expected.lower)], 0);
    if (enough) {
      // The darkest left-out sample is 20000, so an upper limit below it cannot come from the
      // clouds.
      EXPECT_LT(limits.Max, 20000) << "the clouds pushed the upper limit up";
    }
  }
}
