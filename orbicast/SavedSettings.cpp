/*
 * Builds the starting settings from the integers that kel::ReadStoredInteger finds, laid over the
 * defaults of TSettingValues; a value that is not stored leaves its default in place.
 */
#include "SavedSettings.h"

#include "settings/kelRegistryVariables.h"

#include <algorithm>

namespace orbicast {
namespace {

template <class Value>
void ReadClamped(const char* name, const TSettingRange& range, Value& value) {
  if (const auto stored = kel::ReadStoredInteger(name)) value = std::clamp<int>(*stored, range.Min, range.Max);
}

void ReadFlag(const char* name, bool& value) {
  if (const auto stored = kel::ReadStoredInteger(name)) value = *stored != 0;
}

}  // namespace

TSettingValues ReadSavedSettings() {
  TSettingValues values;
  ReadClamped("CropLeft", kCropLeftRange, values.CropLeft);
  ReadClamped("CropTop", kCropTopRange, values.CropTop);
  ReadClamped("CropRight", kCropRightRange, values.CropRight);
  ReadClamped("CropBottom", kCropBottomRange, values.CropBottom);
  ReadClamped("HistoMin", kHistoMinRange, values.HistoMin);
  ReadClamped("HistoMax", kHistoMaxRange, values.HistoMax);
  // Gamma is optional in the settings, so it is read through a plain int; afterwards it holds a
  // value even when nothing is stored.
  int gamma = values.GammaPercent.value_or(kGammaPercentRange.FirstStart);
  ReadClamped("GammaPercent", kGammaPercentRange, gamma);
  values.GammaPercent = gamma;
  // An index outside the range becomes -1 rather than the nearest quality; with nothing stored the
  // default stays.
  if (const auto quality = kel::ReadStoredInteger("JPEGSaveQuality"))
    values.QualityIndex = kJPEGSaveQualityRange.Contains(*quality) ? *quality : -1;
  ReadFlag("PresetNameInFile", values.PresetNameInFile);
  ReadFlag("DelayDisplay", values.DelayDisplay);
  ReadFlag("LogEvents", values.LogEvents);
  return values;
}

}  // namespace orbicast
