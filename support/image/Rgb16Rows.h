// The 48-bit bitmaps the parallel writers take, read row by row from the top.
#pragma once

#include <FreeImage.h>

#include <cstdint>

namespace kel {

inline bool IsRgb16(FIBITMAP* image) {
  return image && FreeImage_GetImageType(image) == FIT_RGB16 && FreeImage_HasPixels(image) &&
         FreeImage_GetWidth(image) > 0 && FreeImage_GetHeight(image) > 0;
}

// Row y from the top of a FreeImage bitmap (scan line 0 is its bottom row).
inline const std::uint16_t* TopDownRow(FIBITMAP* image, unsigned y) {
  return reinterpret_cast<const std::uint16_t*>(
      FreeImage_GetScanLine(image, static_cast<int>(FreeImage_GetHeight(image) - 1 - y)));
}

constexpr unsigned kRgb16BytesPerPixel = 6;

}  // namespace kel
