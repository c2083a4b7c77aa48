/*
 * Counts a channel's samples rectangle by rectangle on several threads without sharing counters.
 * Count borrows a set of cells through Take, fills it outside the lock and returns it through
 * GiveBack, so the lock guards only the free list. Merged reads that list without the lock and
 * must therefore wait until every Count has returned.
 */
#include "conversion/TileCounts.h"

#include "conversion/MaskedLimits.h"

namespace orbicast {

TTileCounts::TTileCounts(const TSampleRows& channel, std::optional<kel::TMaskOnPicture> mask)
    : FChannel(channel), FMask(std::move(mask)) {}

std::unique_ptr<TTileCounts::TCells> TTileCounts::Take() {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    if (!FFree.empty()) {
      std::unique_ptr<TCells> cells = std::move(FFree.back());
      FFree.pop_back();
      return cells;
    }
  }
  // Made only when no set is free, so there are never more sets than calls that counted at once.
  auto cells = std::make_unique<TCells>();
  cells->All.assign(kHistogramCells, 0);
  if (FMask) cells->Kept.assign(kHistogramCells, 0);
  return cells;
}

void TTileCounts::GiveBack(std::unique_ptr<TCells> cells) {
  const std::lock_guard<std::mutex> lock(FLock);
  FFree.push_back(std::move(cells));
}

void TTileCounts::Count(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (left >= right || top >= bottom) return;
  std::unique_ptr<TCells> cells = Take();
  CountSamples(FChannel.Region(left, top, right - left, bottom - top), cells->All.data());
  if (FMask) CountKeptInRegion(FChannel, *FMask, left, top, right, bottom, cells->Kept.data());
  FSamples += std::int64_t{right - left} * (bottom - top);
  GiveBack(std::move(cells));
}

std::optional<TChannelCounts> TTileCounts::Merged() const {
  // Compares sample totals, not positions, so it proves full coverage only because the rectangles
  // never overlap.
  if (FSamples != std::int64_t{FChannel.Width} * FChannel.Height) return std::nullopt;
  TChannelCounts merged{kel::THistogramCells(kHistogramCells, 0), std::nullopt};
  if (FMask) merged.Kept = kel::THistogramCells(kHistogramCells, 0);
  // Every thread gave its cells back when its decode ended.
  for (const std::unique_ptr<TCells>& cells : FFree) {
    for (std::int32_t value = 0; value < kHistogramCells; ++value) merged.All[value] += cells->All[value];
    if (FMask)
      for (std::int32_t value = 0; value < kHistogramCells; ++value) (*merged.Kept)[value] += cells->Kept[value];
  }
  // Cleared after summing, so no-data samples still count towards coverage through FSamples.
  merged.All[0] = 0;
  if (merged.Kept) (*merged.Kept)[0] = 0;
  return merged;
}

}  // namespace orbicast
