/*
 * Moves a picture pixel by the crop's left and top edges and words the result for display.
 */
#include "window/PointerReadout.h"

#include <cstdio>

namespace orbicast {

TImagePoint FullImagePoint(std::int32_t pictureX, std::int32_t pictureY, const TCropRegion& crop) {
  // Widened before the addition, so the sum is formed in 64 bits.
  return {static_cast<std::int64_t>(pictureX) + crop.Left, static_cast<std::int64_t>(pictureY) + crop.Top};
}

std::string PointerReadoutText(const TImagePoint& point) {
  char text[96];
  std::snprintf(text, sizeof text, "X: %lld   Y: %lld  (in original image)", static_cast<long long>(point.X),
                static_cast<long long>(point.Y));
  return text;
}

}  // namespace orbicast
