// A channel image cut to the setup's crop region, or kept whole with a
// message when the region does not fit it.
#pragma once

#include "settings/ConversionSettings.h"
#include "image/ImageFile.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orbicast {

// What a crop region asks of an image of width x height.
struct TCropDecision {
  enum { WholeImage, Rectangle, Refused } Kind = WholeImage;
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // the rectangle, for Rectangle
};

// The setup's region, set in 10 m pixels, in the pixels of bands `divisor`
// times coarser (2 at 20 m, 6 at 60 m): from the band pixel that its left
// (top) edge lies in, as many pixels as cover its width (height), so the
// same ground to within a band pixel and never a pixel more than its size.
// A divisor of 1 (or less) leaves the region as it is.
TCropRegion CropInPixelsOf(const TCropRegion& crop, int divisor);

// No copy when the region is exactly the image; otherwise each pair ordered
// and held to the image's size, refused when that leaves nothing (or the
// region has a negative value, or there is no image).
TCropDecision DecideCrop(const TCropRegion& crop, std::int32_t width, std::int32_t height);

// The pixel of the original image that a picture made under `decision`
// starts at: its map position is shifted by it. A picture averaged down (a
// quick look) spans Step of the original's pixels with each of its own, and
// its values draw on Reach more of them on each side (a reduced level's
// samples blur what lies beside them).
struct TCropOrigin {
  std::int32_t Left = 0, Top = 0;
  double Step = 1;
  double Reach = 0;
};
TCropOrigin OriginOf(const TCropDecision& decision);

// The message for a refused crop, with the region as set (not as adjusted).
std::string CropRefusedMessage(const TCropRegion& crop, std::int32_t width, std::int32_t height);

// Replaces `image` by its crop; on refusal shows the message and keeps it
// whole. No image: nothing to crop, and no message. The origin of the image
// it leaves.
TCropOrigin CropToRegion(kel::TDib& image, const TCropRegion& crop,
                  const std::function<void(const std::string&)>& showMessage);

}  // namespace orbicast
