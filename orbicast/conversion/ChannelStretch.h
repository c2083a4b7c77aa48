// The contrast stretch of one 16-bit channel: its black and white points are
// the sample values at which the lower and upper histogram limits are reached
// (no-data 0 not counted), and a 65536-entry table maps every sample value to
// a byte: 0 up to the black point, 255 from the white point, t^(1/gamma) between.
#pragma once

#include "settings/ConversionSettings.h"
#include "core/kelHistogram.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orbicast {

// Index: a 16-bit sample value; element: the output byte.
using TLut16to8 = std::array<std::uint8_t, 65536>;

// Black and white point of one channel, as sample values; 0-0 until built.
struct TChannelLimits {
  std::int32_t Min = 0;
  std::int32_t Max = 0;
};

// A region of rows of 16-bit samples inside some buffer: a whole image, a
// FreeImage scan-line block or a crop of either. Row 0 is the picture's top
// row (a bottom-up buffer has a negative pitch): the limits do not depend on
// the order, a cloud mask under the picture does.
struct TSampleRows {
  const std::uint8_t* Bits = nullptr;  // first sample of row 0
  std::ptrdiff_t Pitch = 0;            // bytes from the start of one row to the next
  std::int32_t Width = 0;
  std::int32_t Height = 0;

  const std::uint16_t* Row(std::int32_t y) const {
    return reinterpret_cast<const std::uint16_t*>(Bits + y * Pitch);
  }
  // The rectangle of `width` x `height` samples from (left, top), same buffer.
  TSampleRows Region(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) const;
};

// Rows over a packed buffer of width x height samples.
TSampleRows PackedRows(const std::uint16_t* samples, std::int32_t width, std::int32_t height);

// Builds a channel's limits and table from every sample of `rows`, with the
// histogram limits and gamma that `settings` delivers now. Fewer non-zero
// samples than 65537 give the full range 0-65535. Throws std::length_error for
// 2^31 samples or more, which the histogram's 32-bit counts cannot hold.
void BuildChannelLut(const TSampleRows& rows, const TConversionSettings& settings, TChannelLimits& limits,
                     TLut16to8& lut);

// A channel's counts made beforehand, tile by tile as it was decoded: of
// every sample, and of those a cloud mask keeps when there was one; cell 0
// (no-data) is not counted.
struct TChannelCounts {
  kel::THistogramCells All;
  std::optional<kel::THistogramCells> Kept;
};

// BuildChannelLut of `rows`, their samples counted already in `counted`
// (CountSamples' cells, or none to count them now).
void BuildChannelLut(const TSampleRows& rows, const kel::THistogramCells* counted,
                     const TConversionSettings& settings, TChannelLimits& limits, TLut16to8& lut);

// One increment per sample and no branch: the no-data count that piles up in
// cell 0 is for the caller to drop.
void CountSamples(const TSampleRows& rows, std::int32_t* counts);

// One cell per 16-bit sample value.
constexpr std::int32_t kHistogramCells = 65536;

// Throws std::length_error for 2^31 samples or more, which the histogram's
// 32-bit counts cannot hold.
void CheckCountable(const TSampleRows& rows);

// The limits that `settings` take from a histogram of kHistogramCells cells
// whose counts are in place, no-data (cell 0) not counted; fewer samples than
// 65537 give the full range 0-65535.
TChannelLimits LimitsFromCounts(kel::TkelHistogram& histogram, const TConversionSettings& settings);

// 0 for entries 0..lower, 255 for entries upper..65535 (set last, so equal
// limits make a threshold), round-half-even(255 * t^(1/gamma)) between, with
// t = (i - lower) / (upper - lower). Single-precision intermediates, as the
// tables have always been made; out-of-range limits are held to 0..65535.
void FillLut(TLut16to8& lut, std::int32_t lower, std::int32_t upper, float gamma);

// "R: 612-3870   G: ...-...   B: ...-..."
std::string ChannelLimitsLine(const TChannelLimits& red, const TChannelLimits& green, const TChannelLimits& blue);

}  // namespace orbicast
