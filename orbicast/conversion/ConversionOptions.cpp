/*
 * Copies what each settings getter answers into a member once, so the options never go back to
 * their source.
 */
#include "conversion/ConversionOptions.h"

namespace orbicast {

TConversionOptions::TConversionOptions() : TConversionOptions(TPlainConversionSettings{}) {}

// SharedLimits, Pool, OutputFolder, LeaveExistingOutputs, FirstPicture and MaxSize keep the
// header's defaults here, even when `settings` is itself a TConversionOptions passed as its base.
TConversionOptions::TConversionOptions(const TConversionSettings& settings)
    : Crop(settings.CropRegion()),
      LowPercent(settings.HistLowPercent()),
      HighPercent(settings.HistHighPercent()),
      GammaValue(settings.Gamma()),
      Quality(settings.JPEGSaveQuality()),
      PresetInName(settings.PresetNameInSavedFileName()),
      Preset(settings.PresetName()),
      Delay(settings.DelayDisplay()),
      Log(settings.LogEvents()),
      FalseColour(settings.ProductFalseColour()),
      MapPosition(settings.WriteMapPosition()),
      LeaveClouds(settings.LeaveCloudsOut()),
      RenderingValue(settings.Rendering()) {}

}  // namespace orbicast
