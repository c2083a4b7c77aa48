/*
 * Words a run's rendering options as a line and a hint, and picks the offset out of the run's
 * stage text. The text OffsetSaidBy returns can be passed to RenderingLine as its offset.
 */
#include "window/RenderingLine.h"

#include "conversion/Rendering.h"
#include "core/NumberFormat.h"

namespace orbicast {
namespace {

// How the run begins the line on which it says the offset.
const std::string kReflectancePrefix = "Reflectance: ";

// Decides for both the line and the hint, so they agree; RenderingHint relies on it before it
// dereferences SharedLimits.
bool TakesLastLimits(const TConversionOptions& options) {
  return options.RenderingValue.Kind == TRenderingKind::Stretch && options.SharedLimits.has_value();
}

}  // namespace

std::string RenderingLine(const TConversionOptions& options, const std::string& offset) {
  std::string line = "Rendering: ";
  if (options.RenderingValue.Kind != TRenderingKind::Stretch) line += RenderingSuffix(options);
  else if (TakesLastLimits(options)) line += "stretch, same limits as the last picture";
  else line += "stretch, own limits";
  if (!offset.empty()) line += ", " + offset;
  return line;
}

std::string RenderingHint(const TConversionOptions& options) {
  if (!TakesLastLimits(options)) return {};
  std::string hint = "The last picture's limits in reflectance:";
  const char* const channels[] = {"R", "G", "B"};
  for (std::size_t channel = 0; channel < 3; ++channel)
    hint += std::string("  ") + channels[channel] + " " + kel::FormatFixed(options.SharedLimits->Min[channel], 4) +
            "-" + kel::FormatFixed(options.SharedLimits->Max[channel], 4);
  return hint;
}

std::optional<std::string> OffsetSaidBy(const std::string& stageText) {
  // A text shorter than the prefix simply fails to match. The bare prefix gives an empty string,
  // which RenderingLine treats as no offset.
  if (stageText.compare(0, kReflectancePrefix.size(), kReflectancePrefix) != 0) return std::nullopt;
  return stageText.substr(kReflectancePrefix.size());
}

}  // namespace orbicast
