// The line under the picture that says how it was drawn, for comparing
// dates: the rendering, whether it took the last picture's limits, and the
// offset the bands were read with. The status lines below it are
// overwritten by each stage of a run; this one stays with the picture.
#pragma once

#include "conversion/ConversionOptions.h"

#include <optional>
#include <string>

namespace orbicast {

// "Rendering: stretch, own limits", "Rendering: stretch, same limits as the
// last picture", "Rendering: tci", "Rendering: reflectance 0-0.3"; followed
// by ", offset -1000 (MTD_MSIL2A.xml)" when the run said the offset
// (`offset`, not empty).
std::string RenderingLine(const TConversionOptions& options, const std::string& offset = {});

// The line's hint: the limits taken from the last picture, in reflectance;
// empty when the picture took none.
std::string RenderingHint(const TConversionOptions& options);

// The offset a run's stage text says ("Reflectance: offset -1000 (...)"
// gives "offset -1000 (...)"); none for any other text.
std::optional<std::string> OffsetSaidBy(const std::string& stageText);

}  // namespace orbicast
