// The 48-bit rows the parallel writers take, read from the top: a bitmap held
// whole, or rows that arrive while the file is being written.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <functional>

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

// What FreeImage gives a bitmap it makes: 72 dots per inch.
constexpr unsigned kDefaultDotsPerMeter = 2835;

// 48-bit rows, top row first, three samples a pixel. A writer calls Await
// before it reads rows, may call it from several threads at once, and tells
// Release which rows it is done with.
struct TRgb16Rows {
  unsigned Width = 0, Height = 0;
  unsigned DotsPerMeterX = kDefaultDotsPerMeter, DotsPerMeterY = kDefaultDotsPerMeter;
  // Waits until rows [0, last) can be read; false when they never will (the
  // writer then fails).
  std::function<bool(unsigned last)> Await = [](unsigned) { return true; };
  // Row y, readable from Await until Release passes it.
  std::function<const std::uint16_t*(unsigned y)> Row;
  // Rows above `first` will not be read again.
  std::function<void(unsigned first)> Release = [](unsigned) {};
};

// A whole FIT_RGB16 bitmap's rows (IsRgb16), all readable at once.
inline TRgb16Rows RowsOf(FIBITMAP* image) {
  TRgb16Rows rows;
  rows.Width = FreeImage_GetWidth(image);
  rows.Height = FreeImage_GetHeight(image);
  rows.DotsPerMeterX = FreeImage_GetDotsPerMeterX(image);
  rows.DotsPerMeterY = FreeImage_GetDotsPerMeterY(image);
  rows.Row = [image](unsigned y) { return TopDownRow(image, y); };
  return rows;
}

}  // namespace kel
