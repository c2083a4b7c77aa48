/*
 * Tells cloud mask files by name and lists those that exist for a red band. Case-blind patterns
 * split a Level-2A name into stem, metres and extension, and the other functions compare or
 * rebuild names from those parts. CloudMasksBeside forms candidate paths from the red band's path,
 * asks `exists` about them, and has FinestFirst sort the finds by PreferenceOf. The disk is
 * reached only through that callback.
 */
#include "bands/CloudMaskNames.h"

#include "core/Paths.h"

#include <algorithm>
#include <regex>

namespace kel {

const char* const kClassificationMaskName = "MSK_CLASSI_B00.jp2";

namespace {

// What a Level-2A file name says: "<stem>_<code>_<metres>m.jp2" (or ".tif",
// ESA's layout as the archives serve it in GeoTIFFs).
struct TLevel2AFile {
  std::string Stem;       // "T33XWJ_20220413T150759"
  int Metres = 0;         // 10, 20 or 60
  std::string Extension;  // ".jp2" or ".tif" as written
};

// `pattern` has to capture stem, metres and extension as groups 1 to 3, the metres as digits,
// since std::stoi throws on anything else. The whole file name must match, not a part of it.
std::optional<TLevel2AFile> Level2AFileOf(const std::string& path, const std::regex& pattern) {
  std::smatch match;
  const std::string name = FileNameOf(path);
  if (!std::regex_match(name, match, pattern)) return std::nullopt;
  return TLevel2AFile{match[1].str(), std::stoi(match[2].str()), match[3].str()};
}

std::optional<TLevel2AFile> BandFileOf(const std::string& path) {
  // The band code sits in a non-capturing group so that the metres stay group 2.
  static const std::regex pattern("(.+)_(?:B0[2348]|B8A)_(10|20|60)m(\\.jp2|\\.tif)", std::regex::icase);
  return Level2AFileOf(path, pattern);
}

std::optional<TLevel2AFile> SceneClassificationFileOf(const std::string& path) {
  static const std::regex pattern("(.+)_SCL_(10|20|60)m(\\.jp2|\\.tif)", std::regex::icase);
  return Level2AFileOf(path, pattern);
}

// Earth Search's item folders hold their bands and scene classification
// under the bands' names alone: "B04.tif", "SCL.tif" (at 20 m).
bool IsItemFolderBand(const std::string& path) {
  static const std::regex pattern("B0[2348]\\.tif", std::regex::icase);
  return std::regex_match(FileNameOf(path), pattern);
}
bool IsItemFolderSceneClassification(const std::string& path) { return EqualNoCase(FileNameOf(path), "SCL.tif"); }

// Stops at one character, so the root "/" survives.
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The folder that holds `folder` (a path ending in "/", or empty for the
// current folder), ending in "/"; none above the root.
std::optional<std::string> ParentOf(const std::string& folder) {
  if (folder.empty()) return std::string("../");
  if (folder == "/") return std::nullopt;
  return FolderOf(WithoutTrailingSlash(folder));
}

// Scene classifications first, finest first; classification masks after.
int PreferenceOf(const std::string& mask) {
  // Lower is better: scene classifications rank by their metres, 20 before 60, so 1000 and 2000
  // always come after them.
  if (const auto scene = SceneClassificationFileOf(mask)) return scene->Metres;
  if (IsItemFolderSceneClassification(mask)) return 20;
  return CloudMaskKindOf(mask) == TCloudMaskKind::ClassificationMask ? 1000 : 2000;
}

}  // namespace

TCloudMaskKind CloudMaskKindOf(const std::string& path) {
  if (SceneClassificationFileOf(path) || IsItemFolderSceneClassification(path))
    return TCloudMaskKind::SceneClassification;
  if (EqualNoCase(FileNameOf(path), kClassificationMaskName)) return TCloudMaskKind::ClassificationMask;
  return TCloudMaskKind::None;
}

bool IsSceneClassificationOf(const std::string& candidate, const std::string& band) {
  // Item-folder names carry no stem, so sharing a folder is what ties mask to band.
  if (IsItemFolderSceneClassification(candidate) && IsItemFolderBand(band))
    return FolderOf(candidate) == FolderOf(band);
  const auto scene = SceneClassificationFileOf(candidate);
  const auto bandFile = BandFileOf(band);
  // A 60 m mask serves a 20 m band, but a 20 m mask is turned down for a 60 m band. Folder and
  // extension are not compared.
  return scene && bandFile && EqualNoCase(scene->Stem, bandFile->Stem) && scene->Metres >= bandFile->Metres;
}

// For "G/IMG_DATA/R10m/x.jp2" the first turn sees "R10m" and climbs, the second sees "IMG_DATA"
// and returns "G/". Two turns are the limit, so IMG_DATA any higher up is not found.
std::optional<std::string> GranuleFolderOf(const std::string& band) {
  std::string folder = FolderOf(band);
  // The band in IMG_DATA itself, or in a resolution folder inside it.
  for (int up = 0; up < 2 && !folder.empty(); ++up) {
    const std::string trimmed = WithoutTrailingSlash(folder);
    if (EqualNoCase(FileNameOf(trimmed), "IMG_DATA")) return FolderOf(trimmed);
    folder = FolderOf(trimmed);
  }
  return std::nullopt;
}

std::vector<std::string> FinestFirst(std::vector<std::string> masks) {
  // Has to be stable: CloudMasksBeside lists the red band's own folder before the sibling folder,
  // and equal ranks must keep that order.
  std::stable_sort(masks.begin(), masks.end(),
                   [](const std::string& a, const std::string& b) { return PreferenceOf(a) < PreferenceOf(b); });
  return masks;
}

std::vector<std::string> CloudMasksBeside(const std::string& red, bool (*exists)(const std::string&)) {
  std::vector<std::string> candidates;
  if (const auto band = BandFileOf(red)) {
    const std::string folder = FolderOf(red);
    const std::optional<std::string> parent = ParentOf(folder);
    for (const int metres : {20, 60}) {
      // A 10 m or 20 m red band tries both resolutions, a 60 m one only 60.
      if (metres < band->Metres) continue;
      const std::string resolution = std::to_string(metres) + "m";
      const std::string name = band->Stem + "_SCL_" + resolution + band->Extension;
      candidates.push_back(folder + name);
      if (parent) candidates.push_back(*parent + "R" + resolution + "/" + name);
    }
  }
  if (IsItemFolderBand(red)) candidates.push_back(FolderOf(red) + "SCL.tif");
  if (const auto granule = GranuleFolderOf(red)) candidates.push_back(*granule + "QI_DATA/" + kClassificationMaskName);

  // A red band already in "P/R20m/" forms the same 20 m path twice, once from its own folder and
  // once from the parent, so repeats are dropped before `exists` is asked.
  std::vector<std::string> found;
  for (const std::string& candidate : candidates)
    if (std::find(found.begin(), found.end(), candidate) == found.end() && exists(candidate))
      found.push_back(candidate);
  return FinestFirst(std::move(found));
}

}  // namespace kel
