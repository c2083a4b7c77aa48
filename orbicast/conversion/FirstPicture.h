// A first look at a JPEG 2000 set while its full bands decode: the three
// bands at a reduced resolution, decoded side by side in a fraction of a
// second, stretched with limits from that data and spread over the whole
// picture, so that a window shows the picture at once. The exact channels
// then replace it one by one (TPictureDrawing draws over it).
#pragma once

#include "conversion/ConversionRun.h"
#include "conversion/Picture.h"
#include "bands/BandSets.h"
#include "core/WorkMeter.h"

#include <cstdint>

namespace orbicast {

// The longest side that a first picture is decoded at, at most: a few
// halvings of a full tile (687 pixels of 10980 after four).
constexpr std::uint32_t kFirstPictureSide = 1024;

// The halvings that bring the longer of `width` and `height` to at most
// kFirstPictureSide, no more than a band of `levels` resolution levels has;
// 0 when the band is small enough to be decoded whole at once.
unsigned FirstPictureReduction(std::uint32_t width, std::uint32_t height, std::uint32_t levels);

// Draws the first picture of the set into `shared` (recreated at the size of
// the run's crop of the bands) and tells the run's progress the picture has
// changed. False, drawing nothing, when a band does not open as a grey
// band of `format` (JPEG 2000, or a GeoTIFF with overviews), the bands differ in size or have no coarser level, or a
// reduced decode fails: the full decode then tells why. Throws
// TCancelledError when `meter` is cancelled.
bool DrawFirstPicture(TConversionRun& run, const kel::TBandSet& files, FREE_IMAGE_FORMAT format, TSharedPicture& shared,
                      const kel::TWorkMeter& meter);

}  // namespace orbicast
