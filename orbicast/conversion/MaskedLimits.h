// A channel's limits taken from its clear ground: the samples on pixels that
// a cloud mask leaves out are not counted, so bright clouds do not push the
// upper limit up and squeeze the ground into the dark tones. Every sample is
// still stretched with those limits (clouds go white). No-data 0 stays
// uncounted as ever.
#pragma once

#include "conversion/ChannelStretch.h"
#include "masks/CloudMask.h"

namespace orbicast {

// Counts into `cells` (kHistogramCells of them) every sample of `rows` whose
// pixel the mask keeps, on all cores; cell 0 (no-data) is left at 0. The
// mask lies under the picture: its pixel (x, y) is rows.Row(y)[x].
void CountKeptSamples(const TSampleRows& rows, const kel::TMaskOnPicture& mask, kel::THistogramCells& cells);

// Adds to `counts` (kHistogramCells of them) the samples of rows [top,
// bottom) and columns [left, right) of `rows` whose pixel the mask keeps,
// on the calling thread; cell 0 counts no-data too.
void CountKeptInRegion(const TSampleRows& rows, const kel::TMaskOnPicture& mask, std::int32_t left, std::int32_t top,
                       std::int32_t right, std::int32_t bottom, std::int32_t* counts);

enum class TMaskedOutcome {
  MaskUsed,            // the limits count the kept samples only
  TooFewClearSamples,  // 65536 or fewer kept: the plain limits of every sample
};

// BuildChannelLut counting only the samples that the mask keeps; when they
// are too few for the limits to apply, the plain limits instead.
// `counted`: the samples counted already (TChannelCounts made with this mask).
TMaskedOutcome BuildMaskedChannelLut(const TSampleRows& rows, const kel::TMaskOnPicture& mask,
                                     const TConversionSettings& settings, TChannelLimits& limits, TLut16to8& lut,
                                     const TChannelCounts* counted = nullptr);

}  // namespace orbicast
