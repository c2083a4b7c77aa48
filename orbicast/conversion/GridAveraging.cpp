#include "conversion/GridAveraging.h"

#include "core/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbicast {
namespace {

// The source pixels under one target pixel along one axis: from First on,
// each with the length of it that the target pixel covers (in source pixels).
struct TSpan {
  std::int32_t First = 0;
  std::vector<double> Weights;
};

// The spans of `targets` pixels of a grid starting at `toStart` with pixels
// `toStep` long over a source of `sources` pixels starting at `fromStart`,
// `fromStep` long, both clipped to the ground [areaStart, areaEnd).
std::vector<TSpan> SpansOf(std::int32_t targets, std::int32_t sources, double fromStart, double fromStep,
                           double toStart, double toStep, double areaStart, double areaEnd) {
  std::vector<TSpan> spans(static_cast<std::size_t>(std::max(0, targets)));
  for (std::int32_t i = 0; i < targets; ++i) {
    const double begin = std::max(areaStart, toStart + i * toStep), end = std::min(areaEnd, toStart + (i + 1) * toStep);
    if (end <= begin) continue;
    const double u = (begin - fromStart) / fromStep, v = (end - fromStart) / fromStep;
    const auto first = static_cast<std::int32_t>(std::max(0.0, std::floor(u)));
    const auto last = static_cast<std::int32_t>(std::min<double>(sources, std::ceil(v)));
    TSpan& span = spans[static_cast<std::size_t>(i)];
    span.First = first;
    for (std::int32_t k = first; k < last; ++k)
      span.Weights.push_back(std::max(0.0, std::min(v, k + 1.0) - std::max(u, static_cast<double>(k))));
  }
  return spans;
}

}  // namespace

void AverageOnto(const TSampleRows& source, const TGridPlace& from, const kel::TSampleSink& target,
                 std::int32_t width, std::int32_t height, const TGridPlace& to, const TBandArea& area,
                 unsigned threads) {
  const std::vector<TSpan> across =
      SpansOf(width, source.Width, from.Left, from.Step, to.Left, to.Step, area.Left, area.Right);
  const std::vector<TSpan> down =
      SpansOf(height, source.Height, from.Top, from.Step, to.Top, to.Step, area.Top, area.Bottom);
  kel::ForEachRowBand(height, threads, 16, [&](std::int32_t firstRow, std::int32_t lastRow) {
    // Per target pixel of the row: the weighted sum of its non-zero samples and their weight.
    std::vector<double> sums(static_cast<std::size_t>(width)), weights(static_cast<std::size_t>(width));
    for (std::int32_t y = firstRow; y < lastRow; ++y) {
      std::fill(sums.begin(), sums.end(), 0.0);
      std::fill(weights.begin(), weights.end(), 0.0);
      const TSpan& rows = down[static_cast<std::size_t>(y)];
      for (std::size_t j = 0; j < rows.Weights.size(); ++j) {
        const double rowWeight = rows.Weights[j];
        const std::uint16_t* samples = source.Row(rows.First + static_cast<std::int32_t>(j));
        for (std::int32_t x = 0; x < width; ++x) {
          const TSpan& columns = across[static_cast<std::size_t>(x)];
          double sum = 0, weight = 0;
          for (std::size_t i = 0; i < columns.Weights.size(); ++i) {
            const std::uint16_t sample = samples[columns.First + static_cast<std::int32_t>(i)];
            if (sample == 0) continue;
            sum += columns.Weights[i] * sample;
            weight += columns.Weights[i];
          }
          sums[static_cast<std::size_t>(x)] += rowWeight * sum;
          weights[static_cast<std::size_t>(x)] += rowWeight * weight;
        }
      }
      auto* out = reinterpret_cast<std::uint8_t*>(target.Row(static_cast<std::uint32_t>(y)));
      for (std::int32_t x = 0; x < width; ++x) {
        const double weight = weights[static_cast<std::size_t>(x)];
        const double mean = weight > 0 ? sums[static_cast<std::size_t>(x)] / weight : 0.0;
        *reinterpret_cast<std::uint16_t*>(out + x * target.SampleStride) =
            static_cast<std::uint16_t>(std::clamp(std::lround(mean), 0L, 65535L));
      }
    }
  });
}

}  // namespace orbicast
