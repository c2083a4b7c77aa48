#include "conversion/ChannelImageStretch.h"

namespace orbicast {

TChannelImageState ChannelImageRows(FIBITMAP* image, TSampleRows& rows) {
  if (!image || !FreeImage_HasPixels(image) || !FreeImage_GetBits(image)) return TChannelImageState::NoPixels;
  // 16-bit colour bitmaps (RGB555, RGB565) and signed samples are 16 bpp too.
  if (FreeImage_GetBPP(image) != 16 || FreeImage_GetImageType(image) != FIT_UINT16)
    return TChannelImageState::NotSixteenBitSamples;
  // Scan line 0 is the bottom row: the rows run from the last scan line up.
  rows.Width = static_cast<std::int32_t>(FreeImage_GetWidth(image));
  rows.Height = static_cast<std::int32_t>(FreeImage_GetHeight(image));
  rows.Bits = FreeImage_GetScanLine(image, rows.Height - 1);
  rows.Pitch = -static_cast<std::ptrdiff_t>(FreeImage_GetPitch(image));
  return TChannelImageState::Ready;
}

void BuildChannelLut(FIBITMAP* image, const TConversionSettings& settings, TChannelLimits& limits, TLut16to8& lut,
                     const std::function<void()>& beep, const kel::THistogramCells* counted) {
  TSampleRows rows;
  switch (ChannelImageRows(image, rows)) {
    case TChannelImageState::NoPixels: return;
    case TChannelImageState::NotSixteenBitSamples:
      if (beep) beep();
      return;
    case TChannelImageState::Ready: BuildChannelLut(rows, counted, settings, limits, lut); return;
  }
}

}  // namespace orbicast
