#include "core/kelHistogram.h"

#include "core/Rounding.h"

#include <algorithm>
#include <stdexcept>

namespace kel {
namespace {

// The 1-based rank of the sample at `percent` of `total`; the float limit is
// widened exactly before the double-precision arithmetic.
std::int64_t RankAt(float percent, std::int64_t total) {
  return RoundHalfToEven(static_cast<double>(percent) * static_cast<double>(total) / 100.0);
}

}  // namespace

TkelHistogram::TkelHistogram(std::int32_t nCells) {
  if (nCells < 1) throw std::invalid_argument("A histogram needs at least one cell");
  Cells.assign(static_cast<std::size_t>(nCells), 0);
  FNCells = nCells;
  Clear();
}

void TkelHistogram::Clear() {
  std::fill(Cells.begin(), Cells.end(), 0);
  FMax = 0;
  FMin = 0;
  FStatsValid = false;
}

void TkelHistogram::Totalise() {
  const std::int32_t n = FNCells;
  FTotal = 0;
  FMin = 0;
  FMax = n - 1;
  for (const std::int32_t count : Cells) FTotal += count;

  // Too few samples: the limits do not apply and the full range is reported.
  if (FTotal > n) {
    const std::int64_t lo = RankAt(FMinPercentLimit, FTotal);
    const std::int64_t hi = RankAt(FMaxPercentLimit, FTotal);
    const std::int64_t half = RoundHalfToEven(static_cast<double>(FTotal) / 2.0);
    std::int64_t below = 0;  // samples in the cells under j
    for (std::int32_t j = 0; j < n; ++j) {
      if (below < lo) FMin = j;
      if (below < half) FAverage = j;
      if (below < hi) FMax = j;
      below += Cells[j];
    }
  }

  std::int32_t best = 0;
  FMedian = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    if (Cells[k] > best) {
      best = Cells[k];
      FMedian = k;
    }
  }
  FStatsValid = true;
}

void TkelHistogram::EnsureStats() {
  if (!FStatsValid) Totalise();
}

std::int32_t TkelHistogram::Min() {
  EnsureStats();
  return FMin;
}

std::int32_t TkelHistogram::Max() {
  EnsureStats();
  return FMax;
}

std::int32_t TkelHistogram::Median() {
  EnsureStats();
  return FMedian;
}

std::int32_t TkelHistogram::Average() {
  EnsureStats();
  return FAverage;
}

std::int64_t TkelHistogram::Total() {
  EnsureStats();
  return FTotal;
}

// Both setters compare in double precision: as a float 0.01 is 0.0099999998
// (rejected) and 99.99 is 99.9899979 (accepted).
void TkelHistogram::SetMinPercentLimit(float x) {
  const double value = x;
  if (value > 0.01 && value < static_cast<double>(FMaxPercentLimit)) {
    FMinPercentLimit = x;
    FStatsValid = false;
  }
}

void TkelHistogram::SetMaxPercentLimit(float x) {
  const double value = x;
  if (value < 99.99 && value > static_cast<double>(FMinPercentLimit)) {
    FMaxPercentLimit = x;
    FStatsValid = false;
  }
}

void TkelHistogram::Smooth() {
  const THistogramCells copy = Cells;
  for (std::int32_t i = 1; i + 1 < FNCells; ++i) {
    const std::int64_t weighted = 2 * static_cast<std::int64_t>(copy[i]) + copy[i - 1] + copy[i + 1];
    Cells[i] = static_cast<std::int32_t>(weighted / 4);  // truncates toward zero
  }
  FStatsValid = false;
}

}  // namespace kel
