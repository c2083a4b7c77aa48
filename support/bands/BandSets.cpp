#include "bands/BandSets.h"

#include "core/Paths.h"

#include <initializer_list>
#include <optional>
#include <regex>

namespace kel {

const char* const kNoCoarseB08 = "No B08 band at 20 m or 60 m: use the 10 m B08 file";

namespace {

struct TLevel2AName {
  std::string Band;        // "B02", "B03", "B04", "B08" or "B8A", upper case
  std::string Resolution;  // "10m", "20m" or "60m", lower case
  std::string Extension;   // ".jp2" or ".tif", lower case
};

// "..._B02_10m.jp2" (or ".tif", as the archives serve ESA's layout as
// GeoTIFFs): the band and resolution at the end of a Level-2A name.
std::optional<TLevel2AName> Level2ANameOf(const std::string& path) {
  static const std::regex pattern("_(B0[2348]|B8A)_(10m|20m|60m)(\\.jp2|\\.tif)$", std::regex::icase);
  std::smatch match;
  const std::string name = FileNameOf(path);
  if (!std::regex_search(name, match, pattern)) return std::nullopt;
  return TLevel2AName{UpperAscii(match[1].str()), LowerAscii(match[2].str()), LowerAscii(match[3].str())};
}

// The Level-2A set of `name`'s resolution: its file given as `path`.
TBandSet Level2ABandSet(const std::string& path, const TLevel2AName& name) {
  const std::string& extension = name.Extension;
  const std::string given = "_" + name.Band + "_" + name.Resolution + extension;
  auto member = [&](const char* band) {
    return ReplaceFirstInFileName(path, given, std::string("_") + band + "_" + name.Resolution + extension);
  };
  const int divisor = name.Resolution == "60m" ? 6 : name.Resolution == "20m" ? 2 : 1;
  if (name.Band == "B8A" || (name.Band == "B08" && divisor != 1)) {
    TBandSet refused{path, path, path};
    refused.Refusal = kNoCoarseB08;
    return refused;
  }
  TBandSet set = name.Band == "B08" ? TBandSet{path, member("B04"), member("B03")}
                                    : TBandSet{member("B04"), member("B03"), member("B02")};
  const bool falseColour = name.Band == "B08";
  set.Key = std::string(falseColour ? "B08_" : "B04_") + name.Resolution + extension;
  set.OutputStem = name.Resolution + (falseColour ? "_NIR" : "");
  set.CropDivisor = divisor;
  return set;
}

bool NameContainsAny(const std::string& path, std::initializer_list<std::string> tokens) {
  const std::string name = FileNameOf(path);
  for (const std::string& token : tokens)
    if (ContainsNoCase(name, token)) return true;
  return false;
}

// The set around a red file, each member formed from red by one replacement.
TBandSet SetAroundRed(const std::string& red, const std::string& redToken, const std::string& greenToken,
                      const std::string& blueToken, const std::string& key) {
  return {red, ReplaceFirstInFileName(red, redToken, greenToken), ReplaceFirstInFileName(red, redToken, blueToken),
          key};
}

// The red file of a set whose other members name `others`: each of them, in
// turn, replaced by `red`.
std::string RedOf(const std::string& path, std::initializer_list<std::string> others, const std::string& red) {
  std::string name = path;
  for (const std::string& other : others) name = ReplaceFirstInFileName(name, other, red);
  return name;
}

// Level-1C names: the B04, B03, B02 set of any of them, or B08, B04, B03 of
// a B08 file, each band code followed by `extension`.
TBandSet Level1CBandSet(const std::string& path, const std::string& extension) {
  const auto code = [&extension](const char* band) { return std::string(band) + extension; };
  if (NameContainsAny(path, {code("B08")}))
    return SetAroundRed(path, code("B08"), code("B04"), code("B03"), code("B08"));
  return SetAroundRed(RedOf(path, {code("B02"), code("B03")}, code("B04")), code("B04"), code("B03"), code("B02"),
                      code("B04"));
}

// The name of the folder that holds `path` ("S2A_T13TDE_20240422T174753_L2A"),
// or "bands" for a name without a folder.
std::string ItemFolderName(const std::string& path) {
  std::string folder = FolderOf(path);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string name = FileNameOf(folder);
  return name.empty() || name == "." ? std::string("bands") : name;
}

// Earth Search's item folders: "<item id>/B04.tif" and its neighbours, the
// outputs named after the folder as Level-2A ones after their resolution.
std::optional<TBandSet> ItemFolderBandSet(const std::string& path) {
  static const std::regex pattern("^B0[2348]\\.tif$", std::regex::icase);
  const std::string name = FileNameOf(path);
  if (!std::regex_match(name, pattern)) return std::nullopt;
  const bool falseColour = UpperAscii(name) == "B08.TIF";
  const std::string extension = name.substr(3);
  TBandSet set = falseColour ? SetAroundRed(path, name, "B04" + extension, "B03" + extension, name)
                             : SetAroundRed(RedOf(path, {name}, "B04" + extension), "B04" + extension,
                                            "B03" + extension, "B02" + extension, "B04" + extension);
  set.OutputStem = ItemFolderName(path) + (falseColour ? "_NIR" : "");
  return set;
}

}  // namespace

bool IsLandsat7(const std::string& path) { return UpperAscii(FileNameOf(path)).rfind("LE07", 0) == 0; }

std::string Level2AResolutionOf(const std::string& path) {
  const auto name = Level2ANameOf(path);
  return name ? name->Resolution : std::string();
}

TBandSet Jpeg2000BandSet(const std::string& path) {
  const auto level2A = Level2ANameOf(path);
  if (level2A && level2A->Extension == ".jp2") return Level2ABandSet(path, *level2A);
  return Level1CBandSet(path, ".jp2");
}

TBandSet Sentinel2TiffBandSet(const std::string& path) {
  if (const auto level2A = Level2ANameOf(path); level2A && level2A->Extension == ".tif")
    return Level2ABandSet(path, *level2A);
  if (const auto item = ItemFolderBandSet(path)) return *item;
  static const std::regex level1C("_B0[2348]\\.tif$", std::regex::icase);
  if (std::regex_search(FileNameOf(path), level1C)) return Level1CBandSet(path, ".tif");
  return {};
}

bool IsSentinel2TiffBand(const std::string& path) { return !Sentinel2TiffBandSet(path).Red.empty(); }

TBandSet TiffBandSet(const std::string& path) {
  TBandSet set;
  set.Key = IsLandsat7(path) ? "B3.TIF" : "B4.TIF";
  if (NameContainsAny(path, {"B2.TIF", "B3.TIF", "B4.TIF"}))
    set = SetAroundRed(RedOf(path, {"B2.TIF", "B3.TIF"}, "B4.TIF"), "B4.TIF", "B3.TIF", "B2.TIF", set.Key);
  // Landsat-7 true colour is bands 3, 2, 1.
  if (IsLandsat7(path) && NameContainsAny(path, {"B1.TIF", "B2.TIF", "B3.TIF"}))
    set = SetAroundRed(RedOf(path, {"B1.TIF", "B2.TIF"}, "B3.TIF"), "B3.TIF", "B2.TIF", "B1.TIF", set.Key);
  return set;
}

TBandSet WithNamesOnDisk(TBandSet set) {
  for (std::string* name : {&set.Red, &set.Green, &set.Blue}) *name = ResolveNameCase(*name);
  return set;
}

std::string OutputNameOf(const TBandSet& set, const std::string& ending) {
  if (set.OutputStem.empty()) return ReplaceFirstInFileName(set.Red, set.Key, ending);
  // "10m-processed.jpg" but "10m_48.png": an ending that brings no
  // separator of its own gets one.
  const std::string separator = ending.rfind('-', 0) == 0 ? "" : "_";
  return ReplaceFirstInFileName(set.Red, set.Key, set.OutputStem + separator + ending);
}

}  // namespace kel
