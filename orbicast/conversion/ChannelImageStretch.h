// The stretch of one channel image as the converter holds it: a FreeImage
// bitmap of one 16-bit sample per pixel. An image that is absent or has no
// pixels is skipped silently and one that is not of unsigned 16-bit samples
// gets one beep; either way the channel's previous limits and table stay.
#pragma once

#include "conversion/ChannelStretch.h"

#include <FreeImage.h>

#include <functional>

namespace orbicast {

enum class TChannelImageState { NoPixels, NotSixteenBitSamples, Ready };

// Whether `image` can be stretched; when it can, `rows` covers all its
// samples, its top row first.
TChannelImageState ChannelImageRows(FIBITMAP* image, TSampleRows& rows);

// BuildChannelLut on the image's samples when it is ready; `beep` sounds once
// for an image that is not of unsigned 16-bit samples.
// `counted`: the image's samples counted already (see TChannelCounts::All).
void BuildChannelLut(FIBITMAP* image, const TConversionSettings& settings, TChannelLimits& limits, TLut16to8& lut,
                     const std::function<void()>& beep, const kel::THistogramCells* counted = nullptr);

}  // namespace orbicast
