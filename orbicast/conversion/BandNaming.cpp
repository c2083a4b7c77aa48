#include "conversion/BandNaming.h"

#include "core/Paths.h"

#include <stdexcept>

namespace orbicast {
namespace {

const std::string kProcessedSuffix = "-processed.jpg";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The formed name before the fallback: a set's key, or a picture's extension,
// gives way to the suffix.
std::string ReplacedBySuffix(TInputKind kind, const std::string& inputPath, const TBandSet& set) {
  switch (kind) {
    case TInputKind::Sentinel2Set:
    case TInputKind::TiffSet: return kel::OutputNameOf(set, kProcessedSuffix);
    case TInputKind::PngPicture: return kel::ReplaceFirstInFileName(inputPath, ".png", kProcessedSuffix);
    case TInputKind::TiffPicture: return kel::ReplaceFirstInFileName(inputPath, ".tif", kProcessedSuffix);
  }
  return inputPath;
}

// Same text, same text but for letter case (case-blind file systems), or the
// same file on disk.
bool NamesAnInput(const std::string& name, const std::vector<std::string>& inputs) {
  for (const auto& input : inputs)
    if (kel::UpperAscii(name) == kel::UpperAscii(input) || kel::SameFile(name, input)) return true;
  return false;
}

}  // namespace

bool IsCompleteTiffSet(const TBandSet& set) {
  return kel::FileExists(set.Red) && kel::FileExists(set.Green) && kel::FileExists(set.Blue);
}

std::string FormedOutputName(TInputKind kind, const std::string& inputPath, const TBandSet& set) {
  const bool isSet = kind == TInputKind::Sentinel2Set || kind == TInputKind::TiffSet;
  const std::string& source = isSet ? set.Red : inputPath;
  const std::string formed = ReplacedBySuffix(kind, inputPath, set);
  return EndsWith(formed, kProcessedSuffix) ? formed : WithProcessedSuffix(source);
}

std::string ApplyNameEdits(const std::string& name, const TConversionSettings& settings) {
  std::string edited = name;
  const std::string preset = settings.PresetName();
  if (settings.PresetNameInSavedFileName() && !preset.empty())
    edited = kel::ReplaceFirstInFileName(edited, "processed.jpg", preset + ".jpg");
  edited = kel::ReplaceFirstInFileName(edited, "--", "-");
  return kel::ReplaceFirstInFileName(edited, "_-", "-");
}

std::string WithProcessedSuffix(const std::string& name) {
  const std::string fileName = kel::FileNameOf(name);
  const auto dot = fileName.find_last_of('.');
  const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  return kel::FolderOf(name) + stem + kProcessedSuffix;
}

std::string FinalOutputName(const std::string& formed, const TConversionSettings& settings,
                            const std::vector<std::string>& inputs) {
  if (formed.empty()) return formed;
  std::string name = ApplyNameEdits(formed, settings);
  // Each suffix after the first lengthens the name, so a few tries find a
  // free one; a name that keeps meaning an input (a NUL inside it cuts it
  // short on disk, say) must fail rather than loop.
  for (std::size_t tries = 0; NamesAnInput(name, inputs); ++tries) {
    if (tries > inputs.size() + 1)
      throw std::runtime_error("No output name for " + formed + " that is none of its inputs");
    name = WithProcessedSuffix(name);
  }
  return name;
}

}  // namespace orbicast
