/*
 * Checks the step from 16-bit samples to an 8-bit lookup table: the limits are picked from a
 * histogram of the non-zero samples, and FillLut draws a gamma curve between them. Limits are
 * compared with a plain reference that sorts the samples, tables with FillLut called directly on
 * the same limits. The last tests cover the exact ranks of a full tile and the status line that
 * shows the three channels' limits.
 */
#include "conversion/ChannelStretch.h"

#include "core/kelHistogram.h"
#include "core/Rounding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace orbicast;

namespace {

struct TEntry {
  int index;
  int value;
};

void ExpectEntries(const TLut16to8& lut, std::initializer_list<TEntry> entries) {
  for (const auto& e : entries) EXPECT_EQ(lut[e.index], e.value) << "entry " << e.index;
}

TLut16to8 Filled(std::int32_t lower, std::int32_t upper, float gamma) {
  TLut16to8 lut;
  // Entries that FillLut failed to write would still hold 77 and show up in the comparisons.
  lut.fill(77);  // whatever was there before
  FillLut(lut, lower, upper, gamma);
  return lut;
}

// The limits as the sorted non-zero samples give them: sample a and sample b,
// counted from 1, or 0-65535 for 65536 samples or fewer.
TChannelLimits SortedLimits(std::vector<std::uint16_t> samples, float low, float high) {
  samples.erase(std::remove(samples.begin(), samples.end(), 0), samples.end());
  // Exactly 65,536 samples still give the full range; the ranks apply from 65,537 on.
  if (samples.size() <= 65536) return {0, 65535};
  std::sort(samples.begin(), samples.end());
  const double n = static_cast<double>(samples.size());
  const auto a = kel::RoundHalfToEven(n * static_cast<double>(low) / 100.0);
  const auto b = kel::RoundHalfToEven(n * static_cast<double>(high) / 100.0);
  // Ranks count from 1 and the vector from 0, hence the minus one. For 100,000 samples with 0.5
  // and 99.9 percent, a is 500 and b is 99,900, so entries 499 and 99,899 are read. A rank of 0
  // would read before the start, so the low percentage must not round down to it.
  return {samples[a - 1], samples[b - 1]};
}

// Values like real reflectances with a strip of no-data.
std::vector<std::uint16_t> Reflectances(std::size_t count, std::size_t zeros) {
  std::vector<std::uint16_t> samples(count + zeros, 0);
  // A fixed start value makes the samples the same in each run.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    // Yields 1000 to 12000 and never 0, so exactly count samples are non-zero, which the tests
    // around the 65,536 threshold rely on.
    samples[zeros + i] = static_cast<std::uint16_t>(1000 + (state >> 8) % 11001);
  }
  return samples;
}

TChannelLimits Built(const std::vector<std::uint16_t>& samples, const TConversionSettings& settings) {
  TChannelLimits limits;
  TLut16to8 lut{};
  BuildChannelLut(PackedRows(samples.data(), static_cast<std::int32_t>(samples.size()), 1), settings, limits, lut);
  return limits;
}

// Lookup from inside gtest's templates does not find this operator, as TChannelLimits belongs to
// another namespace. That is why the tests write EXPECT_TRUE(a == b) and not EXPECT_EQ.
bool operator==(const TChannelLimits& a, const TChannelLimits& b) { return a.Min == b.Min && a.Max == b.Max; }

}  // namespace

TEST(FillLut, GammaCurveBetweenTheLimits) {
  // An entry is 255 * t^(1/gamma), with t the position between the limits. For 1250, t is 0.25,
  // and 0.25^(1/1.4) is about 0.3715, giving 94.7 and so 95.
  ExpectEntries(Filled(1000, 2000, 1.4f), {{0, 0}, {999, 0}, {1000, 0}, {1001, 2}, {1250, 95}, {1500, 155},
                                           {1750, 208}, {1999, 255}, {2000, 255}, {65535, 255}});
}

TEST(FillLut, StraightLineRoundsHalfToEven) {
  // 127.5 -> 128 (t = 0.5 is the only exact half), 63.75 -> 64, 0.51 -> 1
  ExpectEntries(Filled(1000, 2000, 1.0f), {{1250, 64}, {1500, 128}, {1002, 1}, {1998, 254}});
  ExpectEntries(Filled(10, 12, 1.0f), {{10, 0}, {11, 128}, {12, 255}});
}

// Equal limits leave no width to divide by, so the table becomes a step: 0 below the limit, 255
// from it on. With both limits at 0 even sample 0 turns white.
TEST(FillLut, EqualLimitsMakeAThreshold) {
  ExpectEntries(Filled(3000, 3000, 1.4f), {{0, 0}, {2999, 0}, {3000, 255}, {3001, 255}});
  ExpectEntries(Filled(0, 0, 1.4f), {{0, 255}, {1, 255}});
  ExpectEntries(Filled(65535, 65535, 1.4f), {{65534, 0}, {65535, 255}});
}

TEST(FillLut, NeverDecreasesAndSpansZeroTo255) {
  for (const float gamma : {0.5f, 0.8f, 1.0f, 1.4f, 2.0f}) {
    for (const auto& [lower, upper] : {std::pair{0, 65535}, {1000, 2000}, {612, 3870}, {100, 103}}) {
      const TLut16to8 lut = Filled(lower, upper, gamma);
      EXPECT_TRUE(std::is_sorted(lut.begin(), lut.end())) << gamma << " " << lower << "-" << upper;
      EXPECT_EQ(lut[lower], 0);
      EXPECT_EQ(lut[upper], 255);
    }
  }
}

TEST(FillLut, AnyGammaOrLimitStillGivesBytes) {
  // As an exponent, 1/gamma would be infinite, negative or enormous for these values; the table
  // must still rise up to the upper limit.
  for (const float gamma : {0.0f, -1.0f, 1e-30f}) {
    const TLut16to8 lut = Filled(1000, 2000, gamma);
    EXPECT_TRUE(std::is_sorted(lut.begin(), lut.begin() + 2000)) << gamma;
  }
  // The limits are held to 0-65535 first. Taken as given, entry 65535 would be 65540 / 70005 *
  // 255, about 239, and not 255.
  ExpectEntries(Filled(-5, 70000, 1.0f), {{0, 0}, {65535, 255}});
}

TEST(BuildChannelLut, LimitsAreTheSamplesAtTheRoundedRanks) {
  const TPlainConversionSettings settings;  // 5 and 999 per mille
  // Starts with the smallest count that uses ranks. There 0.5 percent of 65,537 is 327.685, so
  // rank 328 is expected.
  for (const std::size_t count : {65537u, 100000u, 250001u}) {
    const auto samples = Reflectances(count, 5000);
    EXPECT_TRUE(Built(samples, settings) == SortedLimits(samples, 0.5f, 99.9f)) << count;
  }
}

TEST(BuildChannelLut, UpTo65536NonZeroSamplesGiveTheFullRange) {
  const TPlainConversionSettings settings;
  const struct {
    std::size_t count;
    TChannelLimits limits;
  } cases[] = {{0, {0, 65535}}, {65536, {0, 65535}}};
  for (const auto& c : cases) {
    const auto samples = Reflectances(c.count, 70000);  // many no-data samples do not count
    EXPECT_TRUE(Built(samples, settings) == c.limits) << c.count;
  }
  const auto justOver = Reflectances(65537, 70000);
  // One sample more switches to the ranks, and as the values start at 1000, the lower limit can no
  // longer be 0.
  EXPECT_NE(Built(justOver, settings).Min, 0);
}

TEST(BuildChannelLut, AllNoDataGivesTheFullRangeCurve) {
  const std::vector<std::uint16_t> samples(1000, 0);
  // Starts from limits no build here would give, so the full range checked below must have been
  // written by the build.
  TChannelLimits limits{1, 2};
  TLut16to8 lut{};
  BuildChannelLut(PackedRows(samples.data(), 100, 10), TPlainConversionSettings{}, limits, lut);
  EXPECT_EQ(limits.Min, 0);
  EXPECT_EQ(limits.Max, 65535);
  EXPECT_EQ(lut, Filled(0, 65535, 1.4f));
  ExpectEntries(lut, {{0, 0}, {65535, 255}});
}

TEST(BuildChannelLut, OneValueEverywhereMakesAThreshold) {
  std::vector<std::uint16_t> samples(70000, 3000);
  // Leaves 69,500 non-zero samples, still above 65,536, so both ranks are looked up and land on
  // 3000.
  std::fill(samples.begin(), samples.begin() + 500, 0);
  TChannelLimits limits;
  TLut16to8 lut{};
  BuildChannelLut(PackedRows(samples.data(), 700, 100), TPlainConversionSettings{}, limits, lut);
  EXPECT_EQ(limits.Min, 3000);
  EXPECT_EQ(limits.Max, 3000);
  ExpectEntries(lut, {{2999, 0}, {3000, 255}, {65535, 255}});
}

TEST(BuildChannelLut, ReadsTheSettingsAtEachBuild) {
  const auto samples = Reflectances(200000, 0);
  TPlainConversionSettings settings;
  TChannelLimits limits;
  TLut16to8 lut{};
  const TSampleRows rows = PackedRows(samples.data(), 2000, 100);
  BuildChannelLut(rows, settings, limits, lut);
  EXPECT_EQ(lut, Filled(limits.Min, limits.Max, 1.4f));
  // The histogram limits are in per mille and the gamma in percent: 100 and 900 become 10 and 90
  // percent, and 100 becomes gamma 1.0.
  settings.Values.HistoMin = 100;
  settings.Values.HistoMax = 900;
  settings.Values.GammaPercent = 100;
  BuildChannelLut(rows, settings, limits, lut);
  EXPECT_TRUE(limits == SortedLimits(samples, 10.0f, 90.0f));
  EXPECT_EQ(lut, Filled(limits.Min, limits.Max, 1.0f));
}

TEST(BuildChannelLut, CountsOnlyTheRegionsRows) {
  // A 300 x 300 region of 3000s inside a 400 x 400 buffer of 60000s, rows
  // padded to 410 samples: only the region may count.
  const std::int32_t pitchSamples = 410;
  // The region's 90,000 samples are enough for the ranks to apply, so its limits show which values
  // were counted.
  std::vector<std::uint16_t> buffer(pitchSamples * 400, 60000);
  for (int y = 50; y < 350; ++y)
    std::fill_n(buffer.begin() + y * pitchSamples + 40, 300, std::uint16_t{3000});
  // The pitch is in bytes, 820 here, while width and height count samples and rows.
  const TSampleRows whole{reinterpret_cast<const std::uint8_t*>(buffer.data()), pitchSamples * 2, 400, 400};
  TChannelLimits limits;
  TLut16to8 lut{};
  BuildChannelLut(whole.Region(40, 50, 300, 300), TPlainConversionSettings{}, limits, lut);
  EXPECT_EQ(limits.Min, 3000);
  EXPECT_EQ(limits.Max, 3000);
}

TEST(BuildChannelLut, RefusesMoreSamplesThanTheCountsHold) {
  // 2^31 is one more than a signed 32-bit count can hold. The null pointer means the size must be
  // refused before a row is touched.
  const TSampleRows huge{nullptr, 131072, 65536, 32768};  // 2^31 samples, never read
  TChannelLimits limits{7, 9};
  TLut16to8 lut{};
  EXPECT_THROW(BuildChannelLut(huge, TPlainConversionSettings{}, limits, lut), std::length_error);
  EXPECT_EQ(limits.Min, 7);
}

// A full tile holds 120,560,400 samples; with 5 and 999 per mille the limits
// are samples a = 602,802 and b = 120,439,841. One sample sits alone at each
// of those ranks, so a rank off by one would land in a neighbouring cell.
TEST(BuildChannelLut, FullTileRanks) {
  const TPlainConversionSettings settings;
  // The float nearest to 99.9 is about 99.9000015. On this many samples the excess adds about 1.8
  // to the exact 120,439,839.6, which is why b ends in 841 and not 840.
  const std::int32_t total = 10980 * 10980, a = 602802, b = 120439841;
  kel::TkelHistogram histogram(65536);
  // The running totals are a - 1 after cell 1000, a after 2000, b - 1 after 3000 and b after 4000,
  // so rank a is found only in cell 2000 and rank b only in cell 4000.
  histogram.Cells[1000] = a - 1;
  histogram.Cells[2000] = 1;
  histogram.Cells[3000] = b - a - 1;
  histogram.Cells[4000] = 1;
  histogram.Cells[5000] = total - b;
  histogram.SetMinPercentLimit(settings.HistLowPercent());
  histogram.SetMaxPercentLimit(settings.HistHighPercent());
  EXPECT_EQ(histogram.Total(), total);
  EXPECT_EQ(histogram.Min(), 2000);
  EXPECT_EQ(histogram.Max(), 4000);
}

TEST(ChannelLimitsLine, ShowsAllThreePairs) {
  EXPECT_EQ(ChannelLimitsLine({612, 3870}, {}, {}), "R: 612-3870   G: 0-0   B: 0-0");
  EXPECT_EQ(ChannelLimitsLine({0, 65535}, {1, 2}, {10000, 12000}), "R: 0-65535   G: 1-2   B: 10000-12000");
}

TEST(ChannelLimitsLine, ChannelsNotRebuiltKeepTheirValues) {
  const auto first = Reflectances(100000, 0);
  const std::vector<std::uint16_t> second(100000, 3000);
  const TPlainConversionSettings settings;
  TChannelLimits red, green, blue;
  TLut16to8 redLut{}, greenLut{};
  BuildChannelLut(PackedRows(first.data(), 1000, 100), settings, red, redLut);
  // A copy, because red is built again below while green must go on showing these first values.
  const TChannelLimits firstRed = red;
  EXPECT_EQ(ChannelLimitsLine(red, green, blue),
            "R: " + std::to_string(firstRed.Min) + "-" + std::to_string(firstRed.Max) + "   G: 0-0   B: 0-0");
  BuildChannelLut(PackedRows(first.data(), 1000, 100), settings, green, greenLut);
  BuildChannelLut(PackedRows(second.data(), 1000, 100), settings, red, redLut);
  EXPECT_EQ(ChannelLimitsLine(red, green, blue), "R: 3000-3000   G: " + std::to_string(firstRed.Min) + "-" +
                                                     std::to_string(firstRed.Max) + "   B: 0-0");
}
