/*
 * Collects the stored settings into one TSettingValues without a dialog. Each field starts at its
 * built-in value and is replaced only when a stored integer can be read for it, so the reads do
 * not depend on each other's order. Whole numbers are clamped to their range and flags are true
 * for anything but zero.
 */
#include "settings/SavedSettings.h"

#include "settings/Rendering.h"
#include "settings/kelRegistryVariables.h"

#include <algorithm>

namespace orbicast {
namespace {

template <class Value>
void ReadClamped(const TIntegerSetting& setting, Value& value) {
  // With nothing stored, value stays as it was; a stored 2500 for ReflectanceMax becomes 2000.
  if (const auto stored = kel::ReadStoredInteger(setting.NamedAs))
    value = std::clamp<int>(*stored, setting.Range.Min, setting.Range.Max);
}

void ReadFlag(const TFlagSetting& setting, bool& value) {
  if (const auto stored = kel::ReadStoredInteger(setting.NamedAs)) value = *stored != 0;
}

}  // namespace

TSettingValues ReadSavedSettings() {
  TSettingValues values;
  ReadClamped(kCropLeftSetting, values.CropLeft);
  ReadClamped(kCropTopSetting, values.CropTop);
  ReadClamped(kCropRightSetting, values.CropRight);
  ReadClamped(kCropBottomSetting, values.CropBottom);
  ReadClamped(kHistoMinSetting, values.HistoMin);
  ReadClamped(kHistoMaxSetting, values.HistoMax);
  // GammaPercent is optional, so a plain int stands in for it; afterwards it holds a value.
  int gamma = values.GammaPercent.value_or(kGammaPercentSetting.Range.FirstStart);
  ReadClamped(kGammaPercentSetting, gamma);
  values.GammaPercent = gamma;
  // Not clamped: an unknown index must select nothing rather than the nearest quality.
  if (const auto quality = kel::ReadStoredInteger(kJPEGSaveQualitySetting.NamedAs))
    values.QualityIndex = kJPEGSaveQualitySetting.Range.Contains(*quality) ? *quality : -1;
  ReadFlag(kPresetNameInFileSetting, values.PresetNameInFile);
  ReadFlag(kDelayDisplaySetting, values.DelayDisplay);
  ReadFlag(kLogEventsSetting, values.LogEvents);
  ReadFlag(kProductFalseColourSetting, values.ProductFalseColour);
  ReadFlag(kWriteMapPositionSetting, values.WriteMapPosition);
  ReadFlag(kLeaveCloudsOutSetting, values.LeaveCloudsOut);
  ReadClamped(kRenderingSetting, values.RenderingIndex);
  ReadClamped(kReflectanceMinSetting, values.ReflectanceMinPerMille);
  ReadClamped(kReflectanceMaxSetting, values.ReflectanceMaxPerMille);
  ReadFlag(kOffsetGivenSetting, values.OffsetGiven);
  ReadClamped(kOffsetSetting, values.Offset);
  return values;
}

}  // namespace orbicast
