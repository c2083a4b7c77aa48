// Which three files feed the red, green and blue channels, and under which
// name the picture is saved, decided from the given file's path alone. Every
// rule is a first-occurrence token replacement, letters compared without
// regard to case, inside the file-name part of a "/" path: the folder is never
// edited, so a folder that happens to hold a token (or "--") keeps its name.
#pragma once

#include "ConversionSettings.h"

#include <string>
#include <vector>

namespace orbicast {

// Full paths of the red, green and blue files; empty where no rule applied.
struct TBandSet {
  std::string Red;
  std::string Green;
  std::string Blue;
  bool operator==(const TBandSet& other) const {
    return Red == other.Red && Green == other.Green && Blue == other.Blue;
  }
};

// How the channels of a run were found; selects the token of the output name.
enum class TInputKind { Jpeg2000Set, TiffSet, PngPicture, TiffPicture };

// The path with the first occurrence of `token` in its file name replaced.
std::string ReplaceInFileName(const std::string& path, const std::string& token, const std::string& replacement);

// True when the file name, in upper case, begins with "LE07".
bool IsLandsat7(const std::string& path);

// A B08 file gives (B08, B04, B03); any of B02, B03, B04 gives (B04, B03, B02);
// a name without these codes gives the file itself three times.
TBandSet Jpeg2000BandSet(const std::string& path);

// (B4, B3, B2) from a B2, B3 or B4 file; a Landsat-7 B1, B2 or B3 file gives
// (B3, B2, B1) instead. Names stay empty when no rule applies.
TBandSet TiffBandSet(const std::string& path);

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
