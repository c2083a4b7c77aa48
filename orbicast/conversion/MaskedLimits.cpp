#include "conversion/MaskedLimits.h"

#include "core/ParallelRows.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace orbicast {
namespace {

// Rows of a band of fewer rows are not worth a thread of their own.
constexpr std::int32_t kMinimumRowsPerThread = 64;

}  // namespace

void CountKeptInRegion(const TSampleRows& rows, const kel::TMaskOnPicture& mask, std::int32_t left, std::int32_t top,
                       std::int32_t right, std::int32_t bottom, std::int32_t* counts) {
  std::vector<kel::TMaskOnPicture::TRun> runs;
  std::int64_t runsOf = -1;  // the mask row that `runs` were found on
  for (std::int32_t y = top; y < bottom; ++y) {
    if (mask.MaskRow(y) != runsOf) {
      mask.KeptRuns(y, rows.Width, runs);
      runsOf = mask.MaskRow(y);
    }
    // Left-out pixels are skipped a run at a time, never one by one: counted
    // into a cell of their own they would queue up on it.
    const std::uint16_t* row = rows.Row(y);
    for (const kel::TMaskOnPicture::TRun& run : runs) {
      const std::int32_t first = std::max(run.First, left), last = std::min(run.Last, right);
      for (std::int32_t x = first; x < last; ++x) ++counts[row[x]];
    }
  }
}

void CountKeptSamples(const TSampleRows& rows, const kel::TMaskOnPicture& mask, kel::THistogramCells& cells) {
  std::mutex merging;
  kel::ForEachRowBand(rows.Height, kel::CoreCount(), kMinimumRowsPerThread, [&](std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> counts(kHistogramCells, 0);
    CountKeptInRegion(rows, mask, 0, first, rows.Width, last, counts.data());
    const std::lock_guard<std::mutex> lock(merging);
    for (std::int32_t value = 0; value < kHistogramCells; ++value) cells[value] += counts[value];
  });
  cells[0] = 0;
}

TMaskedOutcome BuildMaskedChannelLut(const TSampleRows& rows, const kel::TMaskOnPicture& mask,
                                     const TConversionSettings& settings, TChannelLimits& limits, TLut16to8& lut,
                                     const TChannelCounts* counted) {
  CheckCountable(rows);
  kel::TkelHistogram histogram(kHistogramCells);
  if (counted && counted->Kept) histogram.Cells = *counted->Kept;
  else CountKeptSamples(rows, mask, histogram.Cells);
  histogram.Cells[0] = 0;
  // The limits rule takes no limits from so few samples: the plain ones are
  // better than the full range.
  if (histogram.Total() <= kHistogramCells) {
    BuildChannelLut(rows, counted ? &counted->All : nullptr, settings, limits, lut);
    return TMaskedOutcome::TooFewClearSamples;
  }
  limits = LimitsFromCounts(histogram, settings);
  FillLut(lut, limits.Min, limits.Max, settings.Gamma());
  return TMaskedOutcome::MaskUsed;
}

}  // namespace orbicast
