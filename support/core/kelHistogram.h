// Counts of integer sample values, one cell per value, and the statistics
// derived from them: the cells at which a lower and an upper percentage of the
// samples is reached, the cell of the middle sample, the most populated cell
// and the number of samples. The statistics are computed together in one pass
// and cached until something that can change them happens.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

// The counts; index = sample value.
using THistogramCells = std::vector<std::int32_t>;

class TkelHistogram {
 public:
  // `nCells` cells, all 0; limits 0.5 and 99.5 percent.
  // Throws std::invalid_argument when nCells is below 1.
  explicit TkelHistogram(std::int32_t nCells);
  virtual ~TkelHistogram() = default;

  // Every cell to 0, Min and Max to 0, statistics stale.
  void Clear();
  // Recomputes every statistic now, whatever the cache says.
  void Totalise();

  // Each computes the statistics first when they are stale.
  std::int32_t Min();      // cell of the lower-limit sample
  std::int32_t Max();      // cell of the upper-limit sample
  std::int32_t Median();   // most populated cell (the mode); lowest index on ties
  std::int32_t Average();  // cell of the middle sample (the median of the samples)
  std::int64_t Total();    // number of samples

  std::int32_t CellCount() const { return FNCells; }
  float MinPercentLimit() const { return FMinPercentLimit; }
  float MaxPercentLimit() const { return FMaxPercentLimit; }
  // Accepted only when 0.01 < x < MaxPercentLimit; otherwise ignored.
  void SetMinPercentLimit(float x);
  // Accepted only when MinPercentLimit < x < 99.99; otherwise ignored.
  void SetMaxPercentLimit(float x);

  // Smooths the counts in place with a 1-2-1 kernel; the end cells stay.
  void Smooth();

  // Written directly by the caller; a write does not make the statistics stale.
  THistogramCells Cells;

 private:
  void EnsureStats();

  std::int32_t FAverage = 0;
  std::int32_t FNCells = 0;
  std::int32_t FMax = 0;
  float FMaxPercentLimit = 99.5f;
  std::int32_t FMedian = 0;
  std::int32_t FMin = 0;
  float FMinPercentLimit = 0.5f;
  std::int64_t FTotal = 0;
  bool FStatsValid = false;
};

}  // namespace kel
