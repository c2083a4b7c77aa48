// A quick look: the picture of a run made at most N pixels on its longer
// side (orbicast-cli --max-size N). A JPEG 2000 band is decoded only at the
// coarsest resolution level that still holds N pixels across the crop, then
// averaged down to the quick look's grid; any other input is read whole, as
// the full run reads it, and averaged down. The limits are then taken from
// the quick look's own samples, and its map position keeps the full
// picture's top-left corner with pixels as much larger as the picture is
// smaller.
#pragma once

#include "conversion/ChannelLoader.h"
#include "conversion/ConversionRun.h"
#include "conversion/GridAveraging.h"
#include "geo/Georeference.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"

#include <FreeImage.h>

#include <array>
#include <cstdint>
#include <string>

namespace orbicast {

// "NAME.jpg" -> "NAME-<maxSize>px.jpg"; a name without ".jpg" at its end
// gets the token at its end. A maxSize of 0 (the full picture) leaves it.
std::string QuickLookName(const std::string& outputName, int maxSize);

// Where a quick look of the full-size region `crop` of a band of
// `width` x `height` pixels with `levels` resolution levels comes from and
// lands. Its pixels are Step band pixels across (crop's longer side / N,
// or 1 when that side is N or shorter: a quick look is never enlarged); the
// shorter side rounded. Decoded is the crop divided by 2^Reduce and rounded
// outwards, given back in full-size pixels (what the reader takes); Reduce
// the most halvings that leave the crop's longer side N pixels or more.
struct TQuickLookGrid {
  std::int32_t Width = 0, Height = 0;  // the quick look's size
  double Step = 1;
  unsigned Reduce = 0;
  kel::TJp2Rect Decoded;
  TGridPlace From, To;  // the decoded samples' grid and the quick look's, on the band
  TBandArea Area;       // the crop's exact ground
};
TQuickLookGrid QuickLookGridOf(const kel::TJp2Rect& crop, std::uint32_t width, std::uint32_t height,
                               std::uint32_t levels, int maxSize);

// One band file as `channel` of a quick look at the run's maximum size,
// cropped as the full run crops it. The red channel sets the run's origin,
// its Step included. None when a stage failed, each logged with its reason.
kel::TDib LoadQuickLookChannel(TConversionRun& run, TChannelLoader& loader, const std::string& path,
                               FREE_IMAGE_FORMAT format, int channel, const kel::TWorkMeter& meter);

// The channels of a single picture, loaded and cropped whole, averaged down
// to the run's maximum size in place; the run's origin takes the Step.
void AverageDownChannels(TConversionRun& run, std::array<kel::TDib, 3>& channels);

// The map position of a picture that starts at `origin` of the picture
// placed at `whole`, each of its pixels origin.Step of the original's across.
kel::TGeoreference PlacedGeoreference(const kel::TGeoreference& whole, const TCropOrigin& origin);

}  // namespace orbicast
