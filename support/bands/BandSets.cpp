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
};

// "..._B02_10m.jp2": the band and resolution at the end of a Level-2A name.
std::optional<TLevel2AName> Level2ANameOf(const std::string& path) {
  static const std::regex pattern("_(B0[2348]|B8A)_(10m|20m|60m)\\.jp2$", std::regex::icase);
  std::smatch match;
  const std::string name = FileNameOf(path);
  if (!std::regex_search(name, match, pattern)) return std::nullopt;
  return TLevel2AName{UpperAscii(match[1].str()), LowerAscii(match[2].str())};
}

// The Level-2A set of `name`'s resolution: its file given as `path`.
TBandSet Level2ABandSet(const std::string& path, const TLevel2AName& name) {
  const std::string given = "_" + name.Band + "_" + name.Resolution + ".jp2";
  auto member = [&](const char* band) {
    return ReplaceFirstInFileName(path, given, std::string("_") + band + "_" + name.Resolution + ".jp2");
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
  set.Key = std::string(falseColour ? "B08_" : "B04_") + name.Resolution + ".jp2";
  set.OutputStem = name.Resolution + (falseColour ? "_NIR" : "");
  set.CropDivisor = divisor;
  return set;
}

bool NameContainsAny(const std::string& path, std::initializer_list<const char*> tokens) {
  const std::string name = FileNameOf(path);
  for (const char* token : tokens)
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
std::string RedOf(const std::string& path, std::initializer_list<const char*> others, const std::string& red) {
  std::string name = path;
  for (const char* other : others) name = ReplaceFirstInFileName(name, other, red);
  return name;
}

}  // namespace

bool IsLandsat7(const std::string& path) { return UpperAscii(FileNameOf(path)).rfind("LE07", 0) == 0; }

std::string Level2AResolutionOf(const std::string& path) {
  const auto name = Level2ANameOf(path);
  return name ? name->Resolution : std::string();
}

TBandSet Jpeg2000BandSet(const std::string& path) {
  if (const auto level2A = Level2ANameOf(path)) return Level2ABandSet(path, *level2A);
  if (NameContainsAny(path, {"B08.JP2"})) return SetAroundRed(path, "B08.jp2", "B04.jp2", "B03.jp2", "B08.jp2");
  return SetAroundRed(RedOf(path, {"B02.jp2", "B03.jp2"}, "B04.jp2"), "B04.jp2", "B03.jp2", "B02.jp2", "B04.jp2");
}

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
