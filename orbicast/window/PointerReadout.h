// The pointer readout: where a pixel of the shown picture lies in the
// full-size band image. The view has divided its zoom out already (it names
// the picture pixel under the pointer), so only the crop offset applies,
// taken from the crop region as the settings hold it now.
#pragma once

#include "settings/ConversionSettings.h"

#include <cstdint>
#include <string>

namespace orbicast {

struct TImagePoint {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  bool operator==(const TImagePoint& other) const { return X == other.X && Y == other.Y; }
};

// Picture pixel (0, 0 top left) -> full-size image pixel.
TImagePoint FullImagePoint(std::int32_t pictureX, std::int32_t pictureY, const TCropRegion& crop);

// "X: 6410   Y: 7820  (in original image)".
std::string PointerReadoutText(const TImagePoint& point);

}  // namespace orbicast
