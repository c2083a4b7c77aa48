/*
 * Turns renderings into names and back, and builds a rendering choice from stored whole numbers.
 */
#include "settings/Rendering.h"

#include <algorithm>

namespace orbicast {
namespace {

// Indexed by the values of TRenderingKind, so the order here must match the enum.
constexpr const char* kNames[] = {"stretch", "tci", "reflectance"};

}  // namespace

const char* RenderingName(TRenderingKind kind) { return kNames[static_cast<int>(kind)]; }

std::optional<TRenderingKind> RenderingNamed(const std::string& name) {
  for (int i = 0; i < 3; ++i)
    if (name == kNames[i]) return static_cast<TRenderingKind>(i);
  return std::nullopt;
}

TRenderingChoice RenderingFromValues(int index, int minPerMille, int maxPerMille, bool offsetGiven, int offset) {
  TRenderingChoice choice;
  // An index outside the range, such as a combo box's -1, keeps Stretch.
  if (kRenderingSetting.Range.Contains(index)) choice.Kind = static_cast<TRenderingKind>(index);
  choice.ReflectanceMin = std::min(minPerMille, maxPerMille) / 1000.0;
  choice.ReflectanceMax = std::max(minPerMille, maxPerMille) / 1000.0;
  if (offsetGiven) choice.Offset = offset;
  return choice;
}

}  // namespace orbicast
