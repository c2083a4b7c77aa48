// 16-bit samples averaged onto a coarser grid over the same ground, as a
// quick look is made from a band at full or reduced resolution: each pixel of
// the coarse grid is the mean of the samples under it, each weighted by the
// share of its area that the pixel covers. No-data 0 is left out of the
// mean, so a swath's edge does not darken; a pixel over nothing but no-data
// stays 0.
#pragma once

#include "conversion/ChannelStretch.h"
#include "image/Jp2Reader.h"

#include <cstdint>

namespace orbicast {

// Where a grid lies on the band: its pixel (x, y) covers the band's pixels
// from (Left + x * Step, Top + y * Step) to (Left + (x + 1) * Step, Top + (y + 1) * Step).
struct TGridPlace {
  double Left = 0, Top = 0, Step = 1;
};

// A rectangle of the band's ground in its pixels; Right and Bottom exclusive.
struct TBandArea {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Averages `source`, placed on the band by `from`, onto `width` x `height`
// pixels of `target`, placed by `to`. Only the ground inside `area` counts:
// a target pixel that reaches past it is the mean of its part inside. Runs
// on `threads` threads.
void AverageOnto(const TSampleRows& source, const TGridPlace& from, const kel::TSampleSink& target,
                 std::int32_t width, std::int32_t height, const TGridPlace& to, const TBandArea& area,
                 unsigned threads);

}  // namespace orbicast
