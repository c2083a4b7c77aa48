/*
 * Builds tables that map band values to grey by their reflectance, and pools histograms to find
 * limits that several pictures can share. BuildRenderedLut picks the rendering and turns its
 * limits into the band's own values through the scale. TReflectancePool goes the other way: Add
 * turns values into reflectance cells, and Limits reads limits back from them, once Add has run
 * for all three channels.
 */
#include "conversion/Rendering.h"

#include "core/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace orbicast {
namespace {

// The pool's cells: 0.0001 of reflectance each, cell 0 at -0.2 (values
// below that are taken as no data).
constexpr double kPoolCellsPerUnit = 10000.0;
constexpr double kPoolFloor = -0.2;

// Clamps to the table's range, so a limit beyond the values the band can hold becomes the first or
// last cell.
std::int32_t RoundedValue(const kel::TBandScale& scale, double reflectance) {
  const double value = std::round(scale.Value(reflectance));
  return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(kHistogramCells - 1)));
}

std::string Reflectance(double value) { return kel::FormatFixed(value, 4); }

std::string Shortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Limits in reflectance turned into the values of this picture's band.
void FillReflectanceLut(const kel::TBandScale& scale, double min, double max, float gamma, TChannelLimits& limits,
                        TLut16to8& lut) {
  // No data stays black however low the range starts.
  limits = {std::max(1, RoundedValue(scale, min)), std::max(2, RoundedValue(scale, max))};
  // The floors of 1 and 2 keep a range one value wide even when both limits round to 0.
  FillLut(lut, limits.Min, limits.Max, gamma);
}

}  // namespace

double TciSaturation(bool level2A) { return level2A ? 0.25 : 0.3558; }

void FillTciLut(TLut16to8& lut, const kel::TBandScale& scale, double saturation) {
  lut[0] = 0;
  for (std::int32_t value = 1; value < kHistogramCells; ++value) {
    const double reflectance = scale.Reflectance(value);
    // With saturation 0.25, reflectance 0.1 gives 101.6, floored to 101, plus 1: grey 102. At 0.25
    // the sum reaches 255, and min holds brighter samples there, since the cast could not.
    lut[value] = reflectance <= 0 ? 0
                                  : static_cast<std::uint8_t>(
                                        std::min(255.0, 1.0 + std::floor(reflectance * 254.0 / saturation)));
  }
}

bool BuildRenderedLut(const TConversionOptions& options, int channel, const kel::TBandScale& scale, bool level2A,
                      TChannelLimits& limits, TLut16to8& lut) {
  const TRenderingChoice& choice = options.RenderingValue;
  switch (choice.Kind) {
    case TRenderingKind::Tci: {
      const double saturation = TciSaturation(level2A);
      FillTciLut(lut, scale, saturation);
      // The table is complete by now; these limits only report which values stand for reflectance
      // 0 and for saturation.
      limits = {RoundedValue(scale, 0), RoundedValue(scale, saturation)};
      return true;
    }
    case TRenderingKind::Reflectance:
      FillReflectanceLut(scale, choice.ReflectanceMin, choice.ReflectanceMax, options.Gamma(), limits, lut);
      return true;
    case TRenderingKind::Stretch: break;
  }
  // Only the plain stretch gets here, so TCI and fixed limits win over shared ones. On false,
  // limits and lut are left as they came.
  if (!options.SharedLimits) return false;
  const auto index = static_cast<std::size_t>(channel);
  FillReflectanceLut(scale, options.SharedLimits->Min[index], options.SharedLimits->Max[index], options.Gamma(),
                     limits, lut);
  return true;
}

kel::TBandScale ScaleInUse(const TConversionOptions& options, const kel::TBandScale& input) {
  if (!options.RenderingValue.Offset) return input;
  kel::TBandScale given = input;
  given.Offset = *options.RenderingValue.Offset;
  given.Known = true;
  given.Source = "--offset";
  return given;
}

std::string RenderingSuffix(const TConversionOptions& options) {
  const TRenderingChoice& choice = options.RenderingValue;
  if (choice.Kind == TRenderingKind::Reflectance)
    return std::string("reflectance ") + Shortest(choice.ReflectanceMin) + "-" +
           Shortest(choice.ReflectanceMax);
  if (choice.Kind == TRenderingKind::Tci) return "tci";
  if (!options.SharedLimits) return {};
  const TReflectanceLimits& shared = *options.SharedLimits;
  return "same limits R " + Reflectance(shared.Min[0]) + "-" + Reflectance(shared.Max[0]) + " G " +
         Reflectance(shared.Min[1]) + "-" + Reflectance(shared.Max[1]) + " B " + Reflectance(shared.Min[2]) + "-" +
         Reflectance(shared.Max[2]);
}

void TReflectancePool::Add(int channel, const kel::THistogramCells& counts, const kel::TBandScale& scale) {
  if (!FAdded) FFirstScale = scale;
  FAdded = true;
  std::vector<std::int64_t>& cells = FCells[static_cast<std::size_t>(channel)];
  cells.resize(kHistogramCells, 0);
  const std::size_t values = std::min(counts.size(), static_cast<std::size_t>(kHistogramCells));
  for (std::size_t value = 1; value < values; ++value) {
    if (counts[value] == 0) continue;
    // Each picture's own scale is applied before pooling, so equal reflectances meet in one cell
    // even when offsets differ: 0.05 lands in cell (0.05 + 0.2) * 10000 = 2500.
    const double cell = std::round((scale.Reflectance(static_cast<double>(value)) - kPoolFloor) * kPoolCellsPerUnit);
    // Samples outside the cells are dropped, not clamped, so they cannot pile up at an end and
    // pull a percentile there.
    if (cell >= 1 && cell < kHistogramCells) cells[static_cast<std::size_t>(cell)] += counts[value];
  }
}

std::optional<TReflectanceLimits> TReflectancePool::Limits(const TConversionSettings& settings) const {
  TReflectanceLimits limits;
  for (std::size_t channel = 0; channel < FCells.size(); ++channel) {
    const std::vector<std::int64_t>& cells = FCells[channel];
    // Only Add sizes the cells, so empty ones mean a channel never added, which leaves the whole
    // result without limits.
    if (cells.empty()) return std::nullopt;
    std::int64_t total = 0;
    for (const std::int64_t count : cells) total += count;
    // The histogram's counts are 32-bit: a larger pool is thinned evenly.
    const std::int64_t divisor = total / std::numeric_limits<std::int32_t>::max() + 1;
    // Five billion samples give a divisor of 2 + 1 = 3, and about 1.67 billion fit. Cells with
    // fewer samples than the divisor drop to 0.
    kel::TkelHistogram histogram(kHistogramCells);
    for (std::size_t cell = 1; cell < cells.size(); ++cell)
      histogram.Cells[cell] = static_cast<std::int32_t>(cells[cell] / divisor);
    if (total == 0) return std::nullopt;
    // The limits rule takes no limits from fewer samples than the cells: a
    // few small quick looks still have their percentiles.
    const std::int64_t counted = histogram.Total();
    if (counted <= kHistogramCells) {
      // Half as many samples as cells gives a factor of 2 + 1 = 3, so 1.5 times the cells. One
      // factor for every cell keeps the percentiles in place.
      const std::int32_t factor = static_cast<std::int32_t>(kHistogramCells / counted + 1);
      for (std::int32_t& count : histogram.Cells) count *= factor;
      histogram.Totalise();
    }
    const TChannelLimits cellLimits = LimitsFromCounts(histogram, settings);
    // Undoes Add's step: cell 2500 becomes 0.25 - 0.2 = 0.05.
    limits.Min[channel] = cellLimits.Min / kPoolCellsPerUnit + kPoolFloor;
    limits.Max[channel] = cellLimits.Max / kPoolCellsPerUnit + kPoolFloor;
  }
  return limits;
}

}  // namespace orbicast
