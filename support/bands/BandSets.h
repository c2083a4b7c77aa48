// Which three files of a band set feed red, green and blue, decided from one
// member's path alone, for both programs. Every rule is a first-occurrence
// token replacement inside the file-name part of a "/" path, letters compared
// without regard to case and replacements inserted as written; the folder is
// never edited, so a set never reaches into another folder. New file-name
// forms of band files belong here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kel {

// Full paths of the red, green and blue files, and the token of the red
// file's name that an output name replaces.
struct TBandSet {
  std::string Red;
  std::string Green;
  std::string Blue;
  std::string Key = {};
  // What takes the key's place before an output name's ending ("10m",
  // "10m_NIR" for Level-2A sets, so resolutions and colourings of one
  // product never share a name); empty for Level-1C and TIFF sets.
  std::string OutputStem = {};
  // Crop regions are set in 10 m pixels; a set of coarser pixels divides
  // them by this (2 at 20 m, 6 at 60 m) to cover the same ground.
  int CropDivisor = 1;
  // Why the given file forms no set that may be converted; empty when it does.
  std::string Refusal = {};
  // The set's cloud masks, best first (see bands/CloudMaskNames.h), named as
  // the members are: a product's reader lists those its metadata names. Unset
  // for loose band files, whose masks are looked for beside them.
  std::optional<std::vector<std::string>> CloudMasks = {};
  // The given name held a band code: green and blue differ from red.
  bool Derived() const { return Green != Red && Blue != Red; }
  bool operator==(const TBandSet& other) const {
    return Red == other.Red && Green == other.Green && Blue == other.Blue;
  }
};

// True when the file name, in upper case, begins with "LE07".
bool IsLandsat7(const std::string& path);

// Sentinel-2 JPEG 2000, Level-1C names ("T30VVH_20190101T112451_B02.jp2"): a
// B08 file gives (B08, B04, B03), key "B08.jp2"; any of B02, B03, B04 gives
// (B04, B03, B02), key "B04.jp2"; a name without these codes gives the file
// itself three times.
// Level-2A names end in a band code and a resolution
// ("T29UNU_20221005T115411_B02_10m.jp2"): the same roles within the set of
// that resolution, key "B04_10m.jp2" or "B08_10m.jp2", output stem "10m" or
// "10m_NIR". B08 exists at 10 m only: a B08 name at 20 m or 60 m, or any B8A
// name, is refused (kNoCoarseB08) rather than answered with another band.
TBandSet Jpeg2000BandSet(const std::string& path);

extern const char* const kNoCoarseB08;

// Sentinel-2 bands as GeoTIFFs, as the archives serve them: ESA's names with
// ".tif" (the JPEG 2000 rules above, key "B04_10m.tif" or "B04.tif"), or the
// band-only names of Earth Search's item folders ("<item id>/B04.tif",
// B02, B03, B08 the same way), whose outputs are named after the folder:
// output stem "<item id>", or "<item id>_NIR" for B08's false colour. No
// names (all empty) for any other file.
TBandSet Sentinel2TiffBandSet(const std::string& path);

// Whether the file is a Sentinel-2 band by one of those names.
bool IsSentinel2TiffBand(const std::string& path);

// The Level-2A resolution in a band file's name ("10m", "20m", "60m"), or
// empty for any other name.
std::string Level2AResolutionOf(const std::string& path);

// TIFF: (B4, B3, B2) from a B2, B3 or B4 file; a Landsat-7 B1, B2 or B3 file
// gives (B3, B2, B1) instead. Names stay empty when no rule applies. The key
// follows the mission, not the rule: "B3.TIF" for Landsat-7, else "B4.TIF".
TBandSet TiffBandSet(const std::string& path);

// The set's files as they are named on disk (see ResolveNameCase): a name
// formed with "B04.jp2" finds "b04.JP2" as a case-blind file system would.
TBandSet WithNamesOnDisk(TBandSet set);

// The red name with the set's key replaced by `ending` ("48.png",
// "-processed.jpg"), after the set's output stem when it has one ("10m_48.png",
// "10m-processed.jpg"); the red name itself when the key is not in it.
std::string OutputNameOf(const TBandSet& set, const std::string& ending);

}  // namespace kel
