/*
 * Turns the whole numbers a user sets into the values a conversion works with.
 * TPlainConversionSettings keeps only the raw numbers and converts them through the helpers at
 * each read, so nothing derived can go stale when Values changes.
 */
#include "settings/ConversionSettings.h"

#include "settings/Rendering.h"

#include <algorithm>

namespace orbicast {

// Positions given the wrong way round are swapped: left 900 and right 300 give 300 to 900. Equal
// positions give an empty region.
TCropRegion OrderedCropRegion(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// Dividing by 10.0 keeps the fraction: 5 gives 0.5, where whole-number division would give 0.
float PercentFromPerMille(int perMille) { return static_cast<float>(perMille / 10.0); }

// A percentage of 140 gives 1.4.
float GammaFromPercent(std::optional<int> percent) {
  return percent ? static_cast<float>(*percent / 100.0) : 1.0f;
}

int QualityFromIndex(int itemIndex) { return itemIndex < 0 ? 0 : itemIndex; }

TCropRegion TPlainConversionSettings::CropRegion() const {
  return OrderedCropRegion(Values.CropLeft, Values.CropTop, Values.CropRight, Values.CropBottom);
}

float TPlainConversionSettings::HistLowPercent() const { return PercentFromPerMille(Values.HistoMin); }

float TPlainConversionSettings::HistHighPercent() const { return PercentFromPerMille(Values.HistoMax); }

float TPlainConversionSettings::Gamma() const { return GammaFromPercent(Values.GammaPercent); }

int TPlainConversionSettings::JPEGSaveQuality() const { return QualityFromIndex(Values.QualityIndex); }

bool TPlainConversionSettings::PresetNameInSavedFileName() const { return Values.PresetNameInFile; }

std::string TPlainConversionSettings::PresetName() const { return Values.PresetName; }

bool TPlainConversionSettings::DelayDisplay() const { return Values.DelayDisplay; }

bool TPlainConversionSettings::LogEvents() const { return Values.LogEvents; }

bool TPlainConversionSettings::ProductFalseColour() const { return Values.ProductFalseColour; }

bool TPlainConversionSettings::WriteMapPosition() const { return Values.WriteMapPosition; }

bool TPlainConversionSettings::LeaveCloudsOut() const { return Values.LeaveCloudsOut; }

TRenderingChoice TPlainConversionSettings::Rendering() const {
  return RenderingFromValues(Values.RenderingIndex, Values.ReflectanceMinPerMille, Values.ReflectanceMaxPerMille,
                             Values.OffsetGiven, Values.Offset);
}

}  // namespace orbicast
