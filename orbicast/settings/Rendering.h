// How a picture's grey levels are made from its bands: today's stretch
// between the picture's own histogram limits, ESA's TCI look, or fixed
// limits in reflectance. The last two read the bands as reflectance, so a
// field keeps its colour from tile to tile and date to date.
#pragma once

#include "settings/ConversionSettings.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orbicast {

enum class TRenderingKind { Stretch = 0, Tci = 1, Reflectance = 2 };

struct TRenderingChoice {
  TRenderingKind Kind = TRenderingKind::Stretch;
  // The reflectances that go black and white in the reflectance rendering.
  double ReflectanceMin = 0.0;
  double ReflectanceMax = 0.3;
  // An offset in digital numbers (-1000) that overrides what the input says.
  std::optional<int> Offset;
};

// "stretch", "tci", "reflectance".
const char* RenderingName(TRenderingKind kind);
std::optional<TRenderingKind> RenderingNamed(const std::string& name);

// The limits of the three channels in reflectance, shared by several
// pictures: one stretch for a whole batch, or the last picture's.
struct TReflectanceLimits {
  std::array<double, 3> Min{};
  std::array<double, 3> Max{};
  // The inputs they were measured on, for the limits file.
  std::vector<std::string> Inputs;
};

// The stored settings: the rendering's index in the order above, the
// reflectance range in thousandths, and the offset that overrides the
// input's when the flag is set.
constexpr TIntegerSetting kRenderingSetting{"Rendering", {0, 2, 0}};
constexpr TIntegerSetting kReflectanceMinSetting{"ReflectanceMin", {0, 1999, 0}};
constexpr TIntegerSetting kReflectanceMaxSetting{"ReflectanceMax", {1, 2000, 300}};
constexpr TFlagSetting kOffsetGivenSetting{"OffsetGiven"};
constexpr TIntegerSetting kOffsetSetting{"Offset", {-10000, 10000, -1000}};

// The choice the stored whole numbers make; a range given upside down is
// put the right way round.
TRenderingChoice RenderingFromValues(int index, int minPerMille, int maxPerMille, bool offsetGiven, int offset);

}  // namespace orbicast
