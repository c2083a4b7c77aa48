/*
 * Checks half-to-even rounding and the statistics a histogram derives from its cell counts. A test
 * fills Cells directly, sets the two percent limits and then reads Min, Max, Average and Median,
 * which come from a cache. A direct write to Cells leaves that cache as it is; Totalise, an
 * accepted limit, Clear or Smooth makes the next read see the new counts. Min and Max are the
 * cells of two sample ranks, rounded half to even, once there are more samples than cells; until
 * then they span the full range.
 */
#include "core/kelHistogram.h"
#include "core/Rounding.h"

#include <gtest/gtest.h>

#include <stdexcept>

using kel::THistogramCells;
using kel::TkelHistogram;

namespace {

// The lower limit is set first and judged against the default upper one, 99.5; the upper is then
// judged against the new lower. A refused value is dropped silently, so pass low below 99.5 and
// high above low.
TkelHistogram HistogramOf(const THistogramCells& cells, float low = 0.5f, float high = 99.5f) {
  TkelHistogram histogram(static_cast<std::int32_t>(cells.size()));
  histogram.Cells = cells;
  histogram.SetMinPercentLimit(low);
  histogram.SetMaxPercentLimit(high);
  return histogram;
}

}  // namespace

// 2.5 goes down and 3.5 up, where std::round would take 2.5 to 3. The last case needs a 64-bit
// result.
TEST(RoundHalfToEven, TiesGoToTheEvenNeighbour) {
  const struct {
    double x;
    std::int64_t rounded;
  } cases[] = {{2.5, 2}, {3.5, 4}, {7.5, 8}, {127.5, 128}, {0.5, 0}, {-2.5, -2}, {-3.5, -4},
               {2.4999999, 2}, {2.5000001, 3}, {-0.4, 0}, {1e12 + 0.5, 1000000000000}};
  for (const auto& c : cases) EXPECT_EQ(kel::RoundHalfToEven(c.x), c.rounded) << c.x;
}

TEST(Histogram, NewHistogramReportsTheFullRange) {
  TkelHistogram histogram(4);
  EXPECT_EQ(histogram.CellCount(), 4);
  EXPECT_FLOAT_EQ(histogram.MinPercentLimit(), 0.5f);
  EXPECT_FLOAT_EQ(histogram.MaxPercentLimit(), 99.5f);
  EXPECT_EQ(histogram.Total(), 0);
  EXPECT_EQ(histogram.Min(), 0);
  // No samples, so the limits have no say and Max is the last cell.
  EXPECT_EQ(histogram.Max(), 3);
  EXPECT_EQ(histogram.Median(), 0);
  EXPECT_EQ(histogram.Average(), 0);
}

TEST(Histogram, RefusesFewerThanOneCell) {
  EXPECT_THROW(TkelHistogram(0), std::invalid_argument);
  EXPECT_THROW(TkelHistogram(-5), std::invalid_argument);
}

// Running totals are 3, 3, 8, 10. The ranks 2.5 -> 2 and 7.5 -> 8 fall in cells 0 and 2; the 5th
// sample gives Average, the fullest cell Median.
TEST(Histogram, WorkedExample) {
  TkelHistogram histogram = HistogramOf({3, 0, 5, 2}, 25.0f, 75.0f);
  EXPECT_EQ(histogram.Min(), 0);
  EXPECT_EQ(histogram.Max(), 2);
  EXPECT_EQ(histogram.Average(), 2);
  EXPECT_EQ(histogram.Median(), 2);
  EXPECT_EQ(histogram.Total(), 10);
}

TEST(Histogram, LimitsApplyOnlyAboveOneSamplePerCell) {
  // 4 cells: 4 samples keep the full range, 5 samples give lo = 1, hi = 4.
  TkelHistogram exactlyN = HistogramOf({0, 2, 2, 0}, 25.0f, 75.0f);
  EXPECT_EQ(exactlyN.Min(), 0);
  EXPECT_EQ(exactlyN.Max(), 3);
  // The ranks are 1.25 -> 1 and 3.75 -> 4; with running totals 0, 2, 5, 5 they fall in cells 1 and
  // 2.
  TkelHistogram onePlus = HistogramOf({0, 2, 3, 0}, 25.0f, 75.0f);
  EXPECT_EQ(onePlus.Min(), 1);
  EXPECT_EQ(onePlus.Max(), 2);
}

TEST(Histogram, LowerRankRoundsHalfToEven) {
  // One sample in each of cells 10, 20, 30, 40, the rest in 50: Min names the
  // cell of the lo-th sample, so it shows lo itself.
  const struct {
    std::int32_t total;
    std::int32_t minCell;  // 0.25 % of 1000 = 2.5 -> 2; of 1400 = 3.5 -> 4
  } cases[] = {{1000, 20}, {1400, 40}};
  for (const auto& c : cases) {
    THistogramCells cells(100, 0);
    cells[10] = cells[20] = cells[30] = cells[40] = 1;
    cells[50] = c.total - 4;
    TkelHistogram histogram = HistogramOf(cells, 0.25f, 99.5f);
    EXPECT_EQ(histogram.Min(), c.minCell) << c.total;
  }
}

TEST(Histogram, LimitSettersKeepTheBoundsInDoublePrecision) {
  enum Which { Lower, Upper };
  const struct {
    Which which;
    float value;
    bool accepted;
  } cases[] = {
      {Lower, 0.01f, false},   // 0.0099999998 as a float
      {Lower, 0.02f, true},   {Lower, 99.5f, false},  // not below the upper limit
      {Lower, 99.4f, true},   {Upper, 99.99f, true},  // 99.9899979 as a float
      {Upper, 99.995f, false}, {Upper, 0.4f, false},  // not above the lower limit
      {Upper, 0.6f, true},
  };
  for (const auto& c : cases) {
    // A new histogram per case, so that a value accepted earlier does not move the bound the next
    // one is judged against.
    TkelHistogram histogram(10);
    if (c.which == Lower) {
      histogram.SetMinPercentLimit(c.value);
      EXPECT_EQ(histogram.MinPercentLimit(), c.accepted ? c.value : 0.5f) << c.value;
    } else {
      histogram.SetMaxPercentLimit(c.value);
      EXPECT_EQ(histogram.MaxPercentLimit(), c.accepted ? c.value : 99.5f) << c.value;
    }
  }
}

TEST(Histogram, EachLimitIsJudgedAgainstTheOtherAsItIsThen) {
  TkelHistogram histogram(10);
  histogram.SetMinPercentLimit(60.0f);
  histogram.SetMaxPercentLimit(50.0f);  // below the new lower limit
  EXPECT_EQ(histogram.MinPercentLimit(), 60.0f);
  EXPECT_EQ(histogram.MaxPercentLimit(), 99.5f);
}

TEST(Histogram, StatisticsStayCachedUntilSomethingInvalidatesThem) {
  TkelHistogram histogram = HistogramOf({0, 0, 10, 0, 10}, 25.0f, 75.0f);
  ASSERT_EQ(histogram.Min(), 2);
  histogram.Cells[1] = 10;  // a direct write leaves the cache alone
  EXPECT_EQ(histogram.Min(), 2);
  histogram.SetMaxPercentLimit(0.4f);  // rejected: still cached
  EXPECT_EQ(histogram.Min(), 2);
  // Now 30 samples: 7.5 -> 8, and cell 1 holds samples 1 to 10.
  histogram.Totalise();
  EXPECT_EQ(histogram.Min(), 1);

  histogram.Cells[0] = 30;
  // 20 % of 60 samples is rank 12, within the 30 of cell 0.
  histogram.SetMinPercentLimit(20.0f);  // accepted: recomputed
  EXPECT_EQ(histogram.Min(), 0);
}

TEST(Histogram, ClearEmptiesTheCellsAndTheStatistics) {
  TkelHistogram histogram = HistogramOf({0, 10, 10, 0, 0}, 25.0f, 75.0f);
  ASSERT_EQ(histogram.Min(), 1);
  ASSERT_EQ(histogram.Max(), 2);
  histogram.Clear();
  // The number of cells survives, so Max falls back to 4, the last cell.
  EXPECT_EQ(histogram.Cells, THistogramCells(5, 0));
  EXPECT_EQ(histogram.Total(), 0);
  EXPECT_EQ(histogram.Max(), 4);
  EXPECT_EQ(histogram.Min(), 0);
}

// A cell must hold more than zero to displace cell 0, so {-3, -1, 0, 0} gives 0 and not 2.
TEST(Histogram, MostPopulatedCellIsTheLowestOfEqualOnes) {
  const struct {
    THistogramCells cells;
    std::int32_t median;
  } cases[] = {{{1, 5, 2, 5}, 1}, {{0, 0, 0, 0}, 0}, {{-3, -1, 0, 0}, 0}, {{0, 1, 0, 9}, 3}};
  for (const auto& c : cases) {
    TkelHistogram histogram = HistogramOf(c.cells);
    EXPECT_EQ(histogram.Median(), c.median);
  }
}

TEST(Histogram, AverageIsTheCellOfTheMiddleSample) {
  // The 6th sample is in cell 5, so a rank one too high would show.
  TkelHistogram histogram = HistogramOf({1, 1, 1, 1, 1, 1, 4, 0});  // 10 samples, 5th in cell 4
  EXPECT_EQ(histogram.Average(), 4);
}

// An inner cell becomes (left + 2 * own + right) / 4 and the end cells stay. In the second case
// cell 2 is (4 + 0 + 0) / 4 = 1; taking its neighbour's smoothed 2 would give 0.
TEST(Histogram, SmoothUsesTheUnsmoothedNeighbours) {
  const struct {
    THistogramCells before;
    THistogramCells after;
  } cases[] = {
      {{4, 8, 4}, {4, 6, 4}},
      {{0, 4, 0, 0}, {0, 2, 1, 0}},
      {{7, 3}, {7, 3}},         // too few cells to smooth
      {{0, -3, 0}, {0, -1, 0}},  // -6 / 4 truncates toward zero
      {{0, 2000000000, 2000000000, 0}, {0, 1500000000, 1500000000, 0}},  // no 32-bit overflow
  };
  for (const auto& c : cases) {
    TkelHistogram histogram(static_cast<std::int32_t>(c.before.size()));
    histogram.Cells = c.before;
    histogram.Smooth();
    EXPECT_EQ(histogram.Cells, c.after);
  }
}

TEST(Histogram, SmoothMakesTheStatisticsStale) {
  TkelHistogram histogram = HistogramOf({0, 8, 0, 0, 8}, 25.0f, 75.0f);
  ASSERT_EQ(histogram.Median(), 1);
  histogram.Smooth();  // 0, 4, 2, 2, 8
  // Before smoothing, cells 1 and 4 tied at 8 and the lower won; now the untouched end cell is
  // alone at 8.
  EXPECT_EQ(histogram.Median(), 4);
}
