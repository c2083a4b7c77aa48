// Crop presets: the named crop regions of the presets file (beside the
// program, or in the user's, the system's or the installation's folders), and what picking one does to the four crop positions. No widgets:
// the setup dialog and the headless command share it.
//
// The presets file is a plain INI file; only its section "Crop" is read, each
// entry "name=Top,Left,Bottom,Right". The program never writes it.
#pragma once

#include "settings/ConversionSettings.h"
#include "core/Environment.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orbicast {

constexpr const char* kCropSection = "Crop";
// The combo box's first item; no preset carries it, so picking it applies
// kDefaultCropValues.
constexpr const char* kDefaultPresetItem = "- default -";
constexpr const char* kDefaultCropValues = "0,0,10980,10980";
// A presets file holds a few lines; anything larger is refused unread, so
// memory stays bounded whatever the path leads to.
constexpr std::size_t kMaxPresetsFileSize = 1u << 20;

// ---- Presets file path ----

// The program's file name with its extension replaced by ".ini" (a name
// without one gets ".ini" added; a leading dot does not start an extension).
std::string IniNameBeside(const std::string& programPath);

// The places looked in for the presets file, in order, each the INI name
// (IniNameBeside's file name) in: the program's folder; the folder above it
// (kel::ParentFolderOf); $XDG_CONFIG_HOME/orbicast/ (~/.config/orbicast/ when
// unset); orbicast/ in each folder of $XDG_CONFIG_DIRS (/etc/xdg when unset);
// share/orbicast/ in the folder above the program's (/usr/share/orbicast/ for
// /usr/bin/Orbicast). Relative XDG folders are ignored, as the XDG rules say.
std::vector<std::string> CropPresetsPlaces(const std::string& programPath,
                                           const kel::TEnvironment& environment = kel::ProcessEnvironment);

// The first of CropPresetsPlaces where a file exists; when none does, the
// user's own place ($XDG_CONFIG_HOME/orbicast/...), where one can be put (the
// folder above the program's when there is no home to tell it).
std::string CropPresetsPath(const std::string& programPath,
                            const kel::TEnvironment& environment = kel::ProcessEnvironment);

// ---- INI section reading ----

enum class TIniReadStatus { Ok, Missing, Unreadable, TooLarge };

using TIniEntry = std::pair<std::string, std::string>;  // name, value

struct TIniSection {
  TIniReadStatus Status = TIniReadStatus::Ok;
  std::vector<TIniEntry> Entries;  // in file order
};

// The entries of every section named `section` (letter case ignored) in INI
// text. Lines end at "\n" or "\r"; a UTF-8 byte-order mark is skipped.
// Blanks (bytes 1..32) around lines, names and values are dropped. A line
// starting with "[" opens a section named up to its first "]" (or the line's
// end). Skipped: blank lines, comments (";" or "#" first), lines without "=",
// empty names, and a name already seen in the section (the first value wins).
// Sections of the same name add up. Values are kept as written, quotes and
// all; bytes pass through unchanged.
std::vector<TIniEntry> ParseIniSection(const std::string& text, const std::string& section);

// The same from a file. Only regular files are read; one larger than
// kMaxPresetsFileSize gives TooLarge and no entries.
TIniSection ReadIniSection(const std::string& path, const std::string& section);

// ---- The list of presets ----

// "name=value" entries, kept sorted by their whole text with ASCII letters
// compared without regard to case (other bytes by value); an entry equal to
// one already held, in that comparison, is not added again.
class TCropList {
 public:
  // Returns false when an equal entry is already held.
  bool Add(const std::string& name, const std::string& value);
  void Clear() { FEntries.clear(); }
  bool Empty() const { return FEntries.empty(); }
  std::size_t Count() const { return FEntries.size(); }
  // The "name=value" texts in sorted order.
  std::vector<std::string> Entries() const { return {FEntries.begin(), FEntries.end()}; }

  // The value of the first entry in sorted order whose name (left of its
  // first "=") equals `name` without regard to case; none when there is none.
  std::optional<std::string> ValueOf(const std::string& name) const;
  // Every entry's name, in sorted order: the combo box's items after
  // kDefaultPresetItem.
  std::vector<std::string> Names() const;

 private:
  struct LessNoCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::set<std::string, LessNoCase> FEntries;
};

// The presets of a file's section "Crop"; empty when the file is missing,
// unreadable, too large or has no entries there.
TCropList LoadCropPresets(const std::string& path);

// What to show when LoadCropPresets gave an empty list.
std::string NoPresetsMessage(const std::string& path);

// ---- Values of a preset ----

// Comma-separated text as Delphi's TStringList.CommaText reads it: a comma, a
// run of blanks (bytes 1..32), or both end a field; leading and trailing
// blanks are dropped; two commas in a row enclose an empty field; a comma as
// the very last character adds an empty last field. A field starting with a
// double quote runs to the next lone quote ("" inside is one quote) and may
// hold blanks and commas; text right after the closing quote starts a new
// field. The text ends at its first NUL byte. An unclosed quote takes the
// rest of the text (Delphi would drop its last character).
std::vector<std::string> SplitCommaText(const std::string& text);

// A whole field as Delphi's StrToInt takes it: an optional "+" or "-", then
// decimal digits within the signed 32-bit range, or "$" / "0x" / "0X" and at
// most 32 bits of hex digits read as a signed 32-bit pattern ("$FFFFFFFF" is
// -1). No blanks, nothing else; otherwise none.
std::optional<std::int32_t> CropFieldToInt(const std::string& field);

// ---- Picking a preset ----

// The four crop positions that a preset sets. Each setter clamps to the
// position's range (kCropTopSetting.Range and so on); the pairs are not ordered here.
class TCropPositions {
 public:
  virtual ~TCropPositions() = default;
  virtual void SetTop(std::int32_t position) = 0;
  virtual void SetLeft(std::int32_t position) = 0;
  virtual void SetBottom(std::int32_t position) = 0;
  virtual void SetRight(std::int32_t position) = 0;
};

// Crop positions kept in setting values, for the headless command and tests.
class TSettingValuesCropPositions : public TCropPositions {
 public:
  explicit TSettingValuesCropPositions(TSettingValues& values) : FValues(values) {}
  void SetTop(std::int32_t position) override;
  void SetLeft(std::int32_t position) override;
  void SetBottom(std::int32_t position) override;
  void SetRight(std::int32_t position) override;

 private:
  TSettingValues& FValues;
};

// Applies the preset picked as `pickedText` and returns the preset name then
// in force. No entry of that name (as for kDefaultPresetItem): applies
// kDefaultCropValues, name empty. Four fields: Top, Left, Bottom, Right in
// that order, stopping at the first field that is no integer, which also
// empties the name. Any other field count: nothing set, name = pickedText.
std::string PickCropPreset(const std::string& pickedText, const TCropList& list, TCropPositions& positions);

}  // namespace orbicast
