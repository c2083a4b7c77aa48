// Trimerge's work: the red, green and blue bands of a Sentinel-2 set, merged
// unchanged at 16 bits per sample into one 48-bit PNG or TIFF beside the input.
#pragma once

#include "MergeView.h"
#include "bands/BandSets.h"

#include <string>

namespace trimerge {

// The set of a band file is kel::Jpeg2000BandSet: a B08 file gives the
// false-colour set, any other the natural-colour set.
using kel::TBandSet;

// Where a run writes the set in `format`: kel::OutputNameOf in `folder` (beside
// the input when empty). Empty when nothing would be written: the input's
// name holds no band code, or no format is chosen.
std::string OutputPathOf(const TBandSet& set, TSaveFormat format, const std::string& folder);

enum class TMergeOutcome {
  NoFile,          // nothing at that path: nothing shown
  NotJpeg2000,     // not a JPEG 2000 file: ignored without a message
  Written,         // the 48-bit file was written
  Failed,          // a band was not merged, or the write failed; the user was told
};

// Merges the set of `inputName` and writes it in the view's chosen format.
// A product (kel::IsProductInput) gives a file for each granule, in the
// folder that holds the product.
TMergeOutcome ProcessFile(const std::string& inputName, TMergeView& view);

}  // namespace trimerge
