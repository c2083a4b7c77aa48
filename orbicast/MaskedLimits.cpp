#include "MaskedLimits.h"

#include "core/ParallelRows.h"

#include <mutex>
#include <vector>

namespace orbicast {
namespace {

// Rows of a band of fewer rows are not worth a thread of their own.
constexpr std::int32_t kMinimumRowsPerThread = 64;

}  // namespace

void CountKeptSamples(const TSampleRows& rows, const kel::TMaskOnPicture& mask, kel::THistogramCells& cells) {
  std::mutex merging;
  kel::ForEachRowBand(rows.Height, kel::CoreCount(), kMinimumRowsPerThread, [&](std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> counts(kHistogramCells, 0);
    std::vector<std::uint16_t> keep(static_cast<std::size_t>(rows.Width));
    std::uint32_t keptFor = 0;
    bool keepMade = false;
    for (std::int32_t y = first; y < last; ++y) {
      // Rows on the same mask row keep the same pixels.
      if (!keepMade || mask.MaskRow(y) != keptFor) {
        mask.KeepRow(y, rows.Width, keep.data());
        keptFor = mask.MaskRow(y);
        keepMade = true;
      }
      // One increment per sample and no branch: left-out samples and
      // no-data pile up in cell 0, which is dropped.
      const std::uint16_t* row = rows.Row(y);
      for (std::int32_t x = 0; x < rows.Width; ++x) ++counts[row[x] & keep[x]];
    }
    const std::lock_guard<std::mutex> lock(merging);
    for (std::int32_t value = 0; value < kHistogramCells; ++value) cells[value] += counts[value];
  });
  cells[0] = 0;
}

TMaskedOutcome BuildMaskedChannelLut(const TSampleRows& rows, const kel::TMaskOnPicture& mask,
                                     const TConversionSettings& settings, TChannelLimits& limits, TLut16to8& lut) {
  CheckCountable(rows);
  kel::TkelHistogram histogram(kHistogramCells);
  CountKeptSamples(rows, mask, histogram.Cells);
  // The limits rule takes no limits from so few samples: the plain ones are
  // better than the full range.
  if (histogram.Total() <= kHistogramCells) {
    BuildChannelLut(rows, settings, limits, lut);
    return TMaskedOutcome::TooFewClearSamples;
  }
  limits = LimitsFromCounts(histogram, settings);
  FillLut(lut, limits.Min, limits.Max, settings.Gamma());
  return TMaskedOutcome::MaskUsed;
}

}  // namespace orbicast
