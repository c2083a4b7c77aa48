// Trimerge's work: the red, green and blue bands of a Sentinel-2 set, merged
// unchanged at 16 bits per sample into one 48-bit PNG or TIFF beside the input.
#pragma once

#include "MergeView.h"

#include <string>

namespace trimerge {

// The three bands of the set that a band file belongs to.
struct TBandSet {
  std::string bandKey;  // "B08.jp2" for a false-colour set, "B04.jp2" for natural colour
  std::string red, green, blue;
  // The input's name held a band code: green and blue differ from red.
  bool Derived() const { return green != red && blue != red; }
};

TBandSet BandSetOf(const std::string& inputName);

// The red name with the band key replaced by `ending` ("48.png" or "48.tif").
std::string OutputNameOf(const TBandSet& set, const std::string& ending);

// Where a run writes the set in `format`: OutputNameOf in `folder` (beside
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
TMergeOutcome ProcessFile(const std::string& inputName, TMergeView& view);

}  // namespace trimerge
