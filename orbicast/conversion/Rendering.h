// The renderings that read the bands as reflectance, so that a field keeps
// its colour across tiles and dates: ESA's TCI look, fixed limits in
// reflectance, and one stretch shared by several pictures. Today's stretch
// takes each picture's own histogram limits (ChannelStretch.h).
#pragma once

#include "conversion/ChannelStretch.h"
#include "conversion/ConversionOptions.h"
#include "products/Reflectance.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orbicast {

// The reflectance that ESA's TCI images saturate at: 0.25 for Level-2A,
// 0.3558 for Level-1C.
double TciSaturation(bool level2A);

// ESA's TCI look: 0 where the value is no data or its reflectance is 0 or
// less, else 1 + floor(reflectance * 254 / saturation), at most 255.
void FillTciLut(TLut16to8& lut, const kel::TBandScale& scale, double saturation);

// The limits and table of `channel` (0 red, 1 green, 2 blue) when `options`
// ask for anything but the picture's own stretch; false when they do not.
bool BuildRenderedLut(const TConversionOptions& options, int channel, const kel::TBandScale& scale, bool level2A,
                      TChannelLimits& limits, TLut16to8& lut);

// The scale a run reads its bands by: the input's, or the offset the
// options give (its source "--offset").
kel::TBandScale ScaleInUse(const TConversionOptions& options, const kel::TBandScale& input);

// What the rendering line adds to the limits line: empty for the plain
// stretch, else e.g. "tci", "reflectance 0-0.3", "same limits".
std::string RenderingSuffix(const TConversionOptions& options);

// Clear samples of several pictures pooled as reflectance, one histogram a
// channel, each cell 0.0001 of reflectance from -0.2 up.
class TReflectancePool {
 public:
  // Adds a channel's counts of values (kHistogramCells cells, cell 0 no data).
  void Add(int channel, const kel::THistogramCells& counts, const kel::TBandScale& scale);
  // The per-mille limits of `settings` taken from the pooled counts; none
  // for a channel with too few samples.
  std::optional<TReflectanceLimits> Limits(const TConversionSettings& settings) const;
  // The scale of the first picture added, for saying the limits in its values.
  const kel::TBandScale& FirstScale() const { return FFirstScale; }

 private:
  // Wider than a histogram's counts: a batch may pool billions of samples.
  std::array<std::vector<std::int64_t>, 3> FCells{};
  kel::TBandScale FFirstScale;
  bool FAdded = false;
};

}  // namespace orbicast
