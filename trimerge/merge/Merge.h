// Trimerge's work as a job: the red, green and blue bands of a Sentinel-2
// set, merged unchanged at 16 bits per sample into one 48-bit PNG or TIFF
// beside the input, reported through a kel::TJobProgress.
#pragma once

#include "bands/BandSets.h"
#include "jobs/JobProgress.h"
#include "jobs/JobResult.h"

#include <string>
#include <vector>

namespace trimerge {

// The set of a band file is kel::Jpeg2000BandSet: a B08 file gives the
// false-colour set, any other the natural-colour set.
using kel::TBandSet;

enum class TSaveFormat { None = -1, PNG = 0, TIFF = 1 };

// The choices a merge uses, read once when it starts.
struct TMergeOptions {
  TSaveFormat Format = TSaveFormat::TIFF;
  bool BeepWhenDone = false;
  // Products (a .SAFE folder, its metadata file or its zip) in false colour
  // (B08, B04, B03); the window merges true colour.
  bool ProductFalseColour = false;
  // The folder the output goes into; empty: beside the input.
  std::string OutputFolder;
  // The output carries the red band's map position (GeoTIFF keys in a TIFF,
  // side files beside a PNG).
  bool WriteMapPosition = true;
  // An output that exists already is left alone (--skip-existing), each
  // granule of a product deciding for itself.
  bool LeaveExistingOutputs = false;
};

// Where a run writes the set in `format`: kel::OutputNameOf in `folder` (beside
// the input when empty). Empty when nothing would be written: the input's
// name holds no band code, or no format is chosen.
std::string OutputPathOf(const TBandSet& set, TSaveFormat format, const std::string& folder);

// ProcessFile: merges the set of `inputName` and writes it in the chosen
// format. A product (kel::IsProductInput) gives a file for each granule, in
// the folder that holds the product. NoInput when nothing is at that path,
// NotConverted (nothing shown) when it is not a JPEG 2000 file.
kel::TJobResult MergeFile(const std::string& inputName, const TMergeOptions& options, kel::TJobProgress& progress);

// The outputs a merge of `inputName` would write (a product's: one a
// granule); none when none would be written. `withSideFiles`: each followed
// by the side files that complete it, what --skip-existing looks for.
std::vector<std::string> ExpectedOutputPaths(const std::string& inputName, const TMergeOptions& options,
                                             bool withSideFiles = false);

}  // namespace trimerge
