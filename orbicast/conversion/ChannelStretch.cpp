/*
 * Turns 16-bit samples into a byte table. Samples are counted per value, the histogram finds the
 * two limits from the percentages in the settings, and FillLut spreads the bytes between them. The
 * size check comes before any counting, and the no-data cell is emptied before the limits are
 * asked for, so both steps must keep their place. Counts made earlier may stand in for the
 * counting pass.
 */
#include "conversion/ChannelStretch.h"

#include "core/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace orbicast {
namespace {

std::int32_t HeldToTable(std::int32_t index) { return std::clamp(index, 0, kHistogramCells - 1); }

// 255 * p rounded half to even; a gamma outside the settings' range (zero,
// negative, not a number) must still give a byte.
std::uint8_t ByteOf(float p) {
  const double scaled = 255.0 * p;
  // Written as a negated test so that a NaN, which fails every comparison, also ends here and
  // never reaches the integer conversion.
  if (!(scaled > 0.0)) return 0;
  // p = 0.5 gives 127.5 and so 128; a p above 1, as a negative gamma makes, is held to 255.
  return static_cast<std::uint8_t>(std::min<std::int64_t>(kel::RoundHalfToEven(scaled), 255));
}

}  // namespace

TSampleRows TSampleRows::Region(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) const {
  // The row offset is in bytes and takes the pitch's sign, so a bottom-up buffer works too; the
  // rectangle must lie inside these rows.
  return {Bits + top * Pitch + left * static_cast<std::ptrdiff_t>(sizeof(std::uint16_t)), Pitch, width, height};
}

TSampleRows PackedRows(const std::uint16_t* samples, std::int32_t width, std::int32_t height) {
  return {reinterpret_cast<const std::uint8_t*>(samples),
          static_cast<std::ptrdiff_t>(width) * static_cast<std::ptrdiff_t>(sizeof(std::uint16_t)), width, height};
}

void CheckCountable(const TSampleRows& rows) {
  // Widened before multiplying, since 65536 x 32768 is already 2^31.
  if (static_cast<std::int64_t>(rows.Width) * rows.Height > std::numeric_limits<std::int32_t>::max())
    throw std::length_error("The channel has too many samples for its histogram");
}

TChannelLimits LimitsFromCounts(kel::TkelHistogram& histogram, const TConversionSettings& settings) {
  // The lower limit first: each is judged against the other's current value.
  histogram.SetMinPercentLimit(settings.HistLowPercent());
  histogram.SetMaxPercentLimit(settings.HistHighPercent());
  return {histogram.Min(), histogram.Max()};
}

void CountSamples(const TSampleRows& rows, std::int32_t* counts) {
  for (std::int32_t y = 0; y < rows.Height; ++y) {
    const std::uint16_t* row = rows.Row(y);
    // Adds to what the cells hold, so the caller zeroes them first or lets several regions
    // accumulate.
    for (std::int32_t x = 0; x < rows.Width; ++x) ++counts[row[x]];
  }
}

void BuildChannelLut(const TSampleRows& rows, const TConversionSettings& settings, TChannelLimits& limits,
                     TLut16to8& lut) {
  BuildChannelLut(rows, nullptr, settings, limits, lut);
}

void BuildChannelLut(const TSampleRows& rows, const kel::THistogramCells* counted,
                     const TConversionSettings& settings, TChannelLimits& limits, TLut16to8& lut) {
  CheckCountable(rows);
  kel::TkelHistogram histogram(kHistogramCells);
  if (counted) histogram.Cells = *counted;
  else CountSamples(rows, histogram.Cells.data());
  // Left in, a wide no-data border would pull the lower limit towards 0.
  histogram.Cells[0] = 0;
  limits = LimitsFromCounts(histogram, settings);
  FillLut(lut, limits.Min, limits.Max, settings.Gamma());
}

void FillLut(TLut16to8& lut, std::int32_t lower, std::int32_t upper, float gamma) {
  const std::int32_t m = HeldToTable(lower);
  const std::int32_t top = HeldToTable(upper);
  std::fill(lut.begin(), lut.begin() + m + 1, 0);
  const double span = static_cast<double>(top) - m;
  const double g = gamma;
  // With equal or crossed limits the loop does not run, so a span of zero never divides.
  for (std::int32_t i = m + 1; i < top; ++i) {
    const float t = static_cast<float>((i - m) / span);
    // t^(1/g) by way of the logarithm, finite because t is above 0 here. Limits 100 and 300 with
    // gamma 2 give entry 200 a t of 0.5, a p of 0.707 and the byte 180.
    const float p = static_cast<float>(std::exp(std::log(static_cast<double>(t)) / g));
    lut[i] = ByteOf(p);
  }
  std::fill(lut.begin() + top, lut.end(), 255);
}

std::string ChannelLimitsLine(const TChannelLimits& red, const TChannelLimits& green, const TChannelLimits& blue) {
  char line[128];
  std::snprintf(line, sizeof line, "R: %d-%d   G: %d-%d   B: %d-%d", red.Min, red.Max, green.Min, green.Max,
                blue.Min, blue.Max);
  return line;
}

}  // namespace orbicast
