/*
 * Checks the values settings have at first start, the ranges of the whole numbers and how those
 * numbers become what a conversion uses. TPlainConversionSettings keeps the raw entries in Values,
 * and its methods derive crop region, percentages, gamma and quality from them on each call. The
 * tests therefore write to Values and read the results back through the methods.
 */
#include "settings/ConversionSettings.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace orbicast;

TEST(ConversionSettings, FirstStartValues) {
  const TPlainConversionSettings settings;
  EXPECT_EQ(settings.CropRegion(), (TCropRegion{0, 0, 10980, 10980}));
  EXPECT_EQ(settings.HistLowPercent(), 0.5f);
  EXPECT_EQ(settings.HistHighPercent(), 99.9f);
  EXPECT_EQ(settings.Gamma(), 1.4f);
  EXPECT_EQ(settings.JPEGSaveQuality(), 1);
  EXPECT_FALSE(settings.PresetNameInSavedFileName());
  EXPECT_EQ(settings.PresetName(), "");
  EXPECT_FALSE(settings.DelayDisplay());
  EXPECT_FALSE(settings.LogEvents());
  EXPECT_FALSE(settings.ProductFalseColour());
  EXPECT_TRUE(settings.WriteMapPosition());
  EXPECT_TRUE(settings.LeaveCloudsOut());
  EXPECT_STREQ(kLeaveCloudsOutSetting.NamedAs, "LeaveCloudsOut");
}

TEST(ConversionSettings, RangesOfTheWholeNumbers) {
  const struct {
    TSettingRange range;
    int min, max, firstStart;
  } cases[] = {
      {kCropLeftSetting.Range, 0, 10799, 0},        {kCropTopSetting.Range, 0, 10799, 0},
      {kCropRightSetting.Range, 200, 10980, 10980}, {kCropBottomSetting.Range, 200, 10980, 10980},
      {kHistoMinSetting.Range, 1, 499, 5},          {kHistoMaxSetting.Range, 501, 999, 999},
      {kGammaPercentSetting.Range, 50, 200, 140},   {kJPEGSaveQualitySetting.Range, 0, 2, 1},
  };
  // Both ends belong to the range and the numbers next to them do not: for gamma 50 and 200 are
  // in, 49 and 201 out.
  for (const auto& c : cases) {
    EXPECT_EQ(c.range.Min, c.min);
    EXPECT_EQ(c.range.Max, c.max);
    EXPECT_EQ(c.range.FirstStart, c.firstStart);
    EXPECT_TRUE(c.range.Contains(c.min) && c.range.Contains(c.max));
    EXPECT_FALSE(c.range.Contains(c.min - 1) || c.range.Contains(c.max + 1));
  }
}

// Left and right are ordered apart from top and bottom, and only in the region returned; the
// stored entries stay as they were entered.
TEST(ConversionSettings, CropRegionOrdersEachPairAndKeepsThePositions) {
  TPlainConversionSettings settings;
  settings.Values.CropLeft = 9000;
  settings.Values.CropRight = 3000;
  settings.Values.CropTop = 7000;
  settings.Values.CropBottom = 200;
  EXPECT_EQ(settings.CropRegion(), (TCropRegion{3000, 200, 9000, 7000}));
  EXPECT_EQ(settings.Values.CropLeft, 9000);
  EXPECT_EQ(settings.Values.CropBottom, 200);
}

TEST(ConversionSettings, WholeNumbersBecomeSinglePrecisionValues) {
  static_assert(std::is_same_v<decltype(PercentFromPerMille(1)), float>);
  static_assert(std::is_same_v<decltype(GammaFromPercent(100)), float>);
  const struct {
    int perMille;
    float percent;
  } limits[] = {{1, 0.1f}, {5, 0.5f}, {499, 49.9f}, {501, 50.1f}, {999, 99.9f}};
  // Compared exactly rather than within a tolerance: 499 must give the very float written as
  // 49.9f.
  for (const auto& c : limits) EXPECT_EQ(PercentFromPerMille(c.perMille), c.percent) << c.perMille;

  // Without a gamma entered the result is 1.0, which leaves the stretch linear.
  const struct {
    std::optional<int> percent;
    float gamma;
  } gammas[] = {{50, 0.5f}, {140, 1.4f}, {200, 2.0f}, {std::nullopt, 1.0f}};
  for (const auto& c : gammas) EXPECT_EQ(GammaFromPercent(c.percent), c.gamma);
}

// An index of -1 means that no item is chosen and counts like the first one.
TEST(ConversionSettings, NoQualityChosenGivesSuperb) {
  const struct {
    int itemIndex, quality;
  } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}};
  for (const auto& c : cases) EXPECT_EQ(QualityFromIndex(c.itemIndex), c.quality);
}

// Guards against values being kept from an earlier read: after the first read HistoMin becomes 20,
// and the next read must give 2.0 percent.
TEST(ConversionSettings, EveryReadTakesTheCurrentValues) {
  TPlainConversionSettings settings;
  ASSERT_EQ(settings.HistLowPercent(), 0.5f);
  settings.Values.HistoMin = 20;
  settings.Values.GammaPercent = std::nullopt;
  settings.Values.QualityIndex = -1;
  settings.Values.PresetName = "Coast";
  EXPECT_EQ(settings.HistLowPercent(), 2.0f);
  EXPECT_EQ(settings.Gamma(), 1.0f);
  EXPECT_EQ(settings.JPEGSaveQuality(), 0);
  EXPECT_EQ(settings.PresetName(), "Coast");
}
