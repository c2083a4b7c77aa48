// The settings one run uses, read once when the run starts: the window takes
// them from the setup dialog, the command from its options, and a change
// made in the dialog during a run applies to the next one. They answer as
// the settings they were read from, so every unit that takes settings takes
// them too.
#pragma once

#include "settings/ConversionSettings.h"
#include "settings/Rendering.h"

#include <optional>
#include <string>

namespace orbicast {

class TReflectancePool;

struct TConversionOptions final : public TConversionSettings {
  // First-start values.
  TConversionOptions();
  // What `settings` deliver now.
  explicit TConversionOptions(const TConversionSettings& settings);

  TCropRegion CropRegion() const override { return Crop; }
  float HistLowPercent() const override { return LowPercent; }
  float HistHighPercent() const override { return HighPercent; }
  float Gamma() const override { return GammaValue; }
  int JPEGSaveQuality() const override { return Quality; }
  bool PresetNameInSavedFileName() const override { return PresetInName; }
  std::string PresetName() const override { return Preset; }
  bool DelayDisplay() const override { return Delay; }
  bool LogEvents() const override { return Log; }
  bool ProductFalseColour() const override { return FalseColour; }
  bool WriteMapPosition() const override { return MapPosition; }
  bool LeaveCloudsOut() const override { return LeaveClouds; }
  TRenderingChoice Rendering() const override { return RenderingValue; }

  TCropRegion Crop;
  float LowPercent = 0, HighPercent = 0, GammaValue = 0;
  int Quality = 0;
  bool PresetInName = false;
  std::string Preset;
  bool Delay = false, Log = false, FalseColour = false, MapPosition = false, LeaveClouds = false;
  TRenderingChoice RenderingValue;
  // One stretch in reflectance for every picture of a run (--same-limits,
  // --limits-from, the window's "same limits as the last picture"), in
  // place of each picture's own histogram limits; the stretch rendering only.
  std::optional<TReflectanceLimits> SharedLimits;
  // A measuring run: each channel's clear samples are pooled here as
  // reflectance and nothing is saved.
  TReflectancePool* Pool = nullptr;
  // Where the outputs go, under the names they would have beside their
  // inputs; empty: beside the inputs (a product's: beside the product).
  std::string OutputFolder;
  // A picture whose output exists already is not made again, each granule
  // of a product deciding for itself (--skip-existing).
  bool LeaveExistingOutputs = false;
  // A run on a JPEG 2000 set first shows a picture from the bands' reduced
  // resolution, unless the display is delayed: worth its fraction of a
  // second only where the picture is seen.
  bool FirstPicture = false;
  // A quick look at most this many pixels on its longer side, saved under
  // the full picture's name with "-<N>px" (--max-size); 0: the full picture.
  int MaxSize = 0;
};

}  // namespace orbicast
