// Any bytes as Orbicast's crop presets file: read from memory and from a
// file, listed, every preset picked, every field converted. Besides crashes
// and undefined behaviour, a broken rule is a finding: both readings agree,
// a pick gives the picked name or none, and positions stay in their ranges.
#include "settings/CropPresets.h"
#include "MemoryFile.h"

#include <cstdlib>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool InRange(std::int32_t value, const orbicast::TSettingRange& range) {
  return value >= range.Min && value <= range.Max;
}

void PickEveryPreset(const orbicast::TCropList& list) {
  std::vector<std::string> names = list.Names();
  names.push_back(orbicast::kDefaultPresetItem);
  for (const std::string& name : names) {
    orbicast::TSettingValues values;
    orbicast::TSettingValuesCropPositions positions(values);
    const std::string picked = orbicast::PickCropPreset(name, list, positions);
    Require(picked.empty() || picked == name);
    Require(InRange(values.CropTop, orbicast::kCropTopSetting.Range) && InRange(values.CropLeft, orbicast::kCropLeftSetting.Range) &&
            InRange(values.CropBottom, orbicast::kCropBottomSetting.Range) &&
            InRange(values.CropRight, orbicast::kCropRightSetting.Range));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto entries = orbicast::ParseIniSection(text, orbicast::kCropSection);
  // The file reader clears a 1 MiB buffer per file; one input in eight is
  // enough to compare it with the reading from memory.
  if (size % 8 == 0) {
    const TMemoryFile file(data, size);
    const orbicast::TIniSection read = orbicast::ReadIniSection(file.Path(), orbicast::kCropSection);
    Require(!file.Ok() || (read.Status == orbicast::TIniReadStatus::Ok && read.Entries == entries));
  }
  orbicast::TCropList list;
  for (const auto& [name, value] : entries) list.Add(name, value);
  PickEveryPreset(list);
  for (const std::string& field : orbicast::SplitCommaText(text)) orbicast::CropFieldToInt(field);
  return 0;
}
