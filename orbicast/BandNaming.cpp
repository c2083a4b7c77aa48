/*
 * Works out, from one given path, the three channel files and the name to save under, mostly by
 * editing text; the disk is asked only whether files exist or are the same. A set builder first
 * rewrites the band code to the red one and derives the other two paths from that, so B02, B03 and
 * B04 of one scene lead to the same set. FormedOutputName starts from the red path, and
 * FinalOutputName edits its result and steers it away from the inputs.
 */
#include "BandNaming.h"

#include "core/Paths.h"

namespace orbicast {
namespace {

// ApplyNameEdits looks for the "processed.jpg" in this text to put a preset name there, so the two
// literals must change together.
const std::string kProcessedSuffix = "-processed.jpg";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The token must come in upper case: only the file name is converted, so small letters in a token
// would match nothing.
bool NameContains(const std::string& path, const std::string& upperToken) {
  return kel::UpperAscii(kel::FileNameOf(path)).find(upperToken) != std::string::npos;
}

bool NameContainsAny(const std::string& path, std::initializer_list<const char*> upperTokens) {
  for (const char* token : upperTokens)
    if (NameContains(path, token)) return true;
  return false;
}

// The set around a red file, each member formed from red by one replacement.
TBandSet SetAroundRed(const std::string& red, const std::string& redToken, const std::string& greenToken,
                      const std::string& blueToken) {
  return {red, ReplaceInFileName(red, redToken, greenToken), ReplaceInFileName(red, redToken, blueToken)};
}

const char* OutputToken(TInputKind kind, const std::string& inputPath) {
  switch (kind) {
    case TInputKind::Jpeg2000Set: return NameContains(inputPath, "B08.JP2") ? "B08.jp2" : "B04.jp2";
    case TInputKind::TiffSet: return IsLandsat7(inputPath) ? "B3.TIF" : "B4.TIF";
    case TInputKind::PngPicture: return ".png";
    case TInputKind::TiffPicture: return ".tif";
  }
  return "";
}

// Same text, same text but for letter case (case-blind file systems), or the
// same file on disk.
bool NamesAnInput(const std::string& name, const std::vector<std::string>& inputs) {
  for (const auto& input : inputs)
    if (kel::UpperAscii(name) == kel::UpperAscii(input) || kel::SameFile(name, input)) return true;
  return false;
}

}  // namespace

std::string ReplaceInFileName(const std::string& path, const std::string& token, const std::string& replacement) {
  return kel::ReplaceFirstInFileName(path, token, replacement);
}

bool IsLandsat7(const std::string& path) { return kel::UpperAscii(kel::FileNameOf(path)).rfind("LE07", 0) == 0; }

TBandSet Jpeg2000BandSet(const std::string& path) {
  if (NameContains(path, "B08.JP2")) return SetAroundRed(path, "B08.jp2", "B04.jp2", "B03.jp2");
  // "T_B02.jp2" changes here, "T_B03.jp2" in the next step, and "T_B04.jp2" passes through both
  // unchanged.
  std::string red = ReplaceInFileName(path, "B02.jp2", "B04.jp2");
  red = ReplaceInFileName(red, "B03.jp2", "B04.jp2");
  return SetAroundRed(red, "B04.jp2", "B03.jp2", "B02.jp2");
}

TBandSet TiffBandSet(const std::string& path) {
  TBandSet set;
  if (NameContainsAny(path, {"B2.TIF", "B3.TIF", "B4.TIF"})) {
    std::string red = ReplaceInFileName(path, "B2.TIF", "B4.TIF");
    red = ReplaceInFileName(red, "B3.TIF", "B4.TIF");
    set = SetAroundRed(red, "B4.TIF", "B3.TIF", "B2.TIF");
  }
  // Landsat-7 true colour is bands 3, 2, 1.
  if (IsLandsat7(path) && NameContainsAny(path, {"B1.TIF", "B2.TIF", "B3.TIF"})) {
    // Overwrites the set made above: "LE07_B3.TIF" first gives B4, B3, B2 and ends as B3, B2, B1,
    // while "LE07_B4.TIF" does not get here and keeps B4, B3, B2.
    std::string red = ReplaceInFileName(path, "B1.TIF", "B3.TIF");
    red = ReplaceInFileName(red, "B2.TIF", "B3.TIF");
    set = SetAroundRed(red, "B3.TIF", "B2.TIF", "B1.TIF");
  }
  return set;
}

bool IsCompleteTiffSet(const TBandSet& set) {
  return kel::FileExists(set.Red) && kel::FileExists(set.Green) && kel::FileExists(set.Blue);
}

std::string FormedOutputName(TInputKind kind, const std::string& inputPath, const TBandSet& set) {
  const bool isSet = kind == TInputKind::Jpeg2000Set || kind == TInputKind::TiffSet;
  const std::string& source = isSet ? set.Red : inputPath;
  const std::string formed = ReplaceInFileName(source, OutputToken(kind, inputPath), kProcessedSuffix);
  // "T_B4.TIFF" becomes "T_-processed.jpgF" above, fails this test and is saved as
  // "T_B4-processed.jpg".
  return EndsWith(formed, kProcessedSuffix) ? formed : WithProcessedSuffix(source);
}

std::string ApplyNameEdits(const std::string& name, const TConversionSettings& settings) {
  std::string edited = name;
  const std::string preset = settings.PresetName();
  if (settings.PresetNameInSavedFileName() && !preset.empty())
    edited = ReplaceInFileName(edited, "processed.jpg", preset + ".jpg");
  edited = ReplaceInFileName(edited, "--", "-");
  // Closes the gap the band code leaves: "T_B04.jp2" arrives as "T_-processed.jpg" and leaves as
  // "T-processed.jpg".
  return ReplaceInFileName(edited, "_-", "-");
}

std::string WithProcessedSuffix(const std::string& name) {
  const std::string fileName = kel::FileNameOf(name);
  // Searching the file name alone keeps a dot in a folder from being taken for the extension;
  // "a.b.tif" loses only ".tif".
  const auto dot = fileName.find_last_of('.');
  const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  return kel::FolderOf(name) + stem + kProcessedSuffix;
}

std::string FinalOutputName(const std::string& formed, const TConversionSettings& settings,
                            const std::vector<std::string>& inputs) {
  if (formed.empty()) return formed;
  // The edits come before the comparison with the inputs because an edit can itself produce an
  // input's name.
  std::string name = ApplyNameEdits(formed, settings);
  // After the first suffix each one lengthens the name, so this ends.
  while (NamesAnInput(name, inputs)) name = WithProcessedSuffix(name);
  return name;
}

}  // namespace orbicast
