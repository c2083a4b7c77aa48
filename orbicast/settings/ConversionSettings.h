// The twelve read-only settings that shape a conversion, as the processing
// units read them. The setup dialog implements the interface by reading its
// controls at each call; TPlainConversionSettings holds values for tests and
// the headless command. The helpers turn the whole numbers that the user sets
// (crop positions, per-mille limits, gamma percent, quality index) into the
// delivered values, so every implementation does the same arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orbicast {

// Pixels of the full-size band image from its top-left corner; Right and
// Bottom exclusive; Left <= Right and Top <= Bottom.
struct TCropRegion {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  bool operator==(const TCropRegion& other) const {
    return Left == other.Left && Top == other.Top && Right == other.Right && Bottom == other.Bottom;
  }
};

// The range of one whole-number setting and its value on a first start.
struct TSettingRange {
  int Min;
  int Max;
  int FirstStart;
  constexpr bool Contains(int value) const { return value >= Min && value <= Max; }
};

// A stored whole-number setting: its registry value name and range.
struct TIntegerSetting {
  const char* NamedAs;
  TSettingRange Range;
};

// A stored on-off setting: its registry value name and its first-start state.
struct TFlagSetting {
  const char* NamedAs;
  bool FirstStart = false;
};

// Every setting that the setup dialog stores, as it stores it; the dialog
// and the headless command's --saved both read this table.
// Left and Top stop at 10799, not 10979, so a crop keeps some width.
constexpr TIntegerSetting kCropLeftSetting{"CropLeft", {0, 10799, 0}};
constexpr TIntegerSetting kCropTopSetting{"CropTop", {0, 10799, 0}};
constexpr TIntegerSetting kCropRightSetting{"CropRight", {200, 10980, 10980}};
constexpr TIntegerSetting kCropBottomSetting{"CropBottom", {200, 10980, 10980}};
constexpr TIntegerSetting kHistoMinSetting{"HistoMin", {1, 499, 5}};      // parts per thousand
constexpr TIntegerSetting kHistoMaxSetting{"HistoMax", {501, 999, 999}};  // parts per thousand
constexpr TIntegerSetting kGammaPercentSetting{"GammaPercent", {50, 200, 140}};
// The item index: 0 "Superb", 1 "Good", 2 "Normal".
constexpr TIntegerSetting kJPEGSaveQualitySetting{"JPEGSaveQuality", {0, 2, 1}};
constexpr TFlagSetting kPresetNameInFileSetting{"PresetNameInFile"};
constexpr TFlagSetting kDelayDisplaySetting{"DelayDisplay"};
constexpr TFlagSetting kLogEventsSetting{"LogEvents"};
constexpr TFlagSetting kProductFalseColourSetting{"ProductFalseColour"};
// World file and projection beside each JPEG whose input lies on a map.
constexpr TFlagSetting kWriteMapPositionSetting{"WriteMapPosition", true};
// A band set's cloud mask, when one is found, keeps clouds out of the limits.
constexpr TFlagSetting kLeaveCloudsOutSetting{"LeaveCloudsOut", true};

// The crop positions as a region, each pair ordered.
TCropRegion OrderedCropRegion(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
// Parts per thousand -> percent, divided in double and rounded to single.
float PercentFromPerMille(int perMille);
// Percent -> gamma, divided in double and rounded to single; 1.0 when the
// percentage cannot be read.
float GammaFromPercent(std::optional<int> percent);
// The quality combo box's item index; no item chosen (negative) gives 0.
int QualityFromIndex(int itemIndex);

// How grey levels are made: settings/Rendering.h.
struct TRenderingChoice;

class TConversionSettings {
 public:
  virtual ~TConversionSettings() = default;
  virtual TCropRegion CropRegion() const = 0;
  virtual float HistLowPercent() const = 0;
  virtual float HistHighPercent() const = 0;
  virtual float Gamma() const = 0;
  virtual int JPEGSaveQuality() const = 0;
  virtual bool PresetNameInSavedFileName() const = 0;
  virtual std::string PresetName() const = 0;
  virtual bool DelayDisplay() const = 0;
  virtual bool LogEvents() const = 0;
  virtual bool ProductFalseColour() const = 0;
  virtual bool WriteMapPosition() const = 0;
  virtual bool LeaveCloudsOut() const = 0;
  virtual TRenderingChoice Rendering() const = 0;
};

// The whole numbers and flags as the user sets them; first-start values.
struct TSettingValues {
  std::int32_t CropLeft = kCropLeftSetting.Range.FirstStart;
  std::int32_t CropTop = kCropTopSetting.Range.FirstStart;
  std::int32_t CropRight = kCropRightSetting.Range.FirstStart;
  std::int32_t CropBottom = kCropBottomSetting.Range.FirstStart;
  int HistoMin = kHistoMinSetting.Range.FirstStart;
  int HistoMax = kHistoMaxSetting.Range.FirstStart;
  std::optional<int> GammaPercent = kGammaPercentSetting.Range.FirstStart;
  int QualityIndex = kJPEGSaveQualitySetting.Range.FirstStart;
  bool PresetNameInFile = false;
  std::string PresetName;
  bool DelayDisplay = false;
  bool LogEvents = false;
  bool ProductFalseColour = kProductFalseColourSetting.FirstStart;
  bool WriteMapPosition = kWriteMapPositionSetting.FirstStart;
  bool LeaveCloudsOut = kLeaveCloudsOutSetting.FirstStart;
  int RenderingIndex = 0;
  int ReflectanceMinPerMille = 0;
  int ReflectanceMaxPerMille = 300;
  bool OffsetGiven = false;
  int Offset = -1000;
};

// Settings that hold their values; changes to Values apply at the next read.
class TPlainConversionSettings : public TConversionSettings {
 public:
  TPlainConversionSettings() = default;
  explicit TPlainConversionSettings(TSettingValues values) : Values(std::move(values)) {}

  TCropRegion CropRegion() const override;
  float HistLowPercent() const override;
  float HistHighPercent() const override;
  float Gamma() const override;
  int JPEGSaveQuality() const override;
  bool PresetNameInSavedFileName() const override;
  std::string PresetName() const override;
  bool DelayDisplay() const override;
  bool LogEvents() const override;
  bool ProductFalseColour() const override;
  bool WriteMapPosition() const override;
  bool LeaveCloudsOut() const override;
  TRenderingChoice Rendering() const override;

  TSettingValues Values;
};

}  // namespace orbicast
