#include "bands/BandSets.h"

#include "core/Paths.h"

#include <initializer_list>

namespace kel {
namespace {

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

TBandSet Jpeg2000BandSet(const std::string& path) {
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
  return ReplaceFirstInFileName(set.Red, set.Key, ending);
}

}  // namespace kel
