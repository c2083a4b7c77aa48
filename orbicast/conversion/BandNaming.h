// Under which name Orbicast saves the picture, decided from the given file's
// path and its band set (bands/BandSets.h) alone. Every edit is a
// first-occurrence token replacement, letters compared without regard to
// case, inside the file-name part of a "/" path: the folder is never edited,
// so a folder that happens to hold a token (or "--") keeps its name.
#pragma once

#include "settings/ConversionSettings.h"
#include "bands/BandSets.h"

#include <string>
#include <vector>

namespace orbicast {

// The band-set rule is shared with Trimerge.
using kel::IsLandsat7;
using kel::Jpeg2000BandSet;
using kel::TBandSet;
using kel::TiffBandSet;

// How the channels of a run were found; selects the token of the output name.
// Sentinel2Set: a Sentinel-2 band set, JPEG 2000 or GeoTIFF, loose or a
// product's granule.
enum class TInputKind { Sentinel2Set, TiffSet, PngPicture, TiffPicture };

// True when all three names are given and all three files exist.
bool IsCompleteTiffSet(const TBandSet& set);

// The output name, formed from the set's red file (band sets) or from the
// given path (single pictures): the band code and extension, or the extension,
// become "-processed.jpg". When that token is absent or is not the end of the
// name (".tif" in "x.tiff"), the name's own extension gives way instead, so the
// output is always a new ".jpg" name: "x.tiff" gives "x-processed.jpg".
std::string FormedOutputName(TInputKind kind, const std::string& inputPath, const TBandSet& set);

// The preset name (when it goes into file names and one is chosen), then
// "--" -> "-", then "_-" -> "-", each on the first occurrence only.
std::string ApplyNameEdits(const std::string& name, const TConversionSettings& settings);

// "<name without its extension>-processed.jpg".
std::string WithProcessedSuffix(const std::string& name);

// The name to save under: the formed name with its edits, never naming one of
// `inputs` (same text but for letter case, or the same file on disk through a
// link): such a name gets "-processed.jpg" in place of its extension until it
// names none. An empty formed name (nothing to save) stays empty.
std::string FinalOutputName(const std::string& formed, const TConversionSettings& settings,
                            const std::vector<std::string>& inputs);

}  // namespace orbicast
