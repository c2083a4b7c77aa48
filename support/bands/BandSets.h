// Which three files of a band set feed red, green and blue, decided from one
// member's path alone, for both programs. Every rule is a first-occurrence
// token replacement inside the file-name part of a "/" path, letters compared
// without regard to case and replacements inserted as written; the folder is
// never edited, so a set never reaches into another folder. New file-name
// forms of band files belong here.
#pragma once

#include <string>

namespace kel {

// Full paths of the red, green and blue files, and the token of the red
// file's name that an output name replaces.
struct TBandSet {
  std::string Red;
  std::string Green;
  std::string Blue;
  std::string Key = {};
  // The given name held a band code: green and blue differ from red.
  bool Derived() const { return Green != Red && Blue != Red; }
  bool operator==(const TBandSet& other) const {
    return Red == other.Red && Green == other.Green && Blue == other.Blue;
  }
};

// True when the file name, in upper case, begins with "LE07".
bool IsLandsat7(const std::string& path);

// Sentinel-2 JPEG 2000: a B08 file gives (B08, B04, B03), key "B08.jp2"; any
// of B02, B03, B04 gives (B04, B03, B02), key "B04.jp2"; a name without these
// codes gives the file itself three times.
TBandSet Jpeg2000BandSet(const std::string& path);

// TIFF: (B4, B3, B2) from a B2, B3 or B4 file; a Landsat-7 B1, B2 or B3 file
// gives (B3, B2, B1) instead. Names stay empty when no rule applies. The key
// follows the mission, not the rule: "B3.TIF" for Landsat-7, else "B4.TIF".
TBandSet TiffBandSet(const std::string& path);

// The set's files as they are named on disk (see ResolveNameCase): a name
// formed with "B04.jp2" finds "b04.JP2" as a case-blind file system would.
TBandSet WithNamesOnDisk(TBandSet set);

// The red name with the set's key replaced by `ending` ("48.png",
// "-processed.jpg"); the red name itself when the key is not in it.
std::string OutputNameOf(const TBandSet& set, const std::string& ending);

}  // namespace kel
