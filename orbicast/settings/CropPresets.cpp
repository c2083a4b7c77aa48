/*
 * Finds the presets file, reads its crop entries into a sorted list and turns a picked name into
 * four crop positions. A search over candidate folders yields the path; the file is read whole
 * within a size limit, split into lines and filtered down to one section, and the resulting pairs
 * fill a TCropList. Picking looks the name up there, splits its value as comma text, converts each
 * field to an integer and hands it to a setter, which for setting values clamps it to the
 * setting's range. Failures along the way come back as a status, an empty optional or an empty
 * list; nothing here throws on its own account.
 */
#include "settings/CropPresets.h"

#include "core/Paths.h"
#include "core/kelUtils.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <unordered_set>

#include <sys/stat.h>

namespace orbicast {
namespace {

// Blanks as Delphi's comma text sees them: every control byte and the space.
bool IsBlank(char c) {
  // As an unsigned value, a byte from 0x80 up compares above the space, so the bytes of UTF-8
  // letters are not blanks. NUL is not one either.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= ' ';
}

std::string Trimmed(const std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
  // The backward search stops at `first`, so a text of blanks alone gives an empty range rather
  // than a crossed one.
  const auto last = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(first), IsBlank);
  return std::string(first, last.base());
}

// ---- INI text ----

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsComment(const std::string& line) { return !line.empty() && (line[0] == ';' || line[0] == '#'); }

// The name of the section that the line opens, or none when it opens none.
std::optional<std::string> SectionNameOf(const std::string& line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  // Without a closing bracket the rest of the line is the name, so "[Crop" opens the same section
  // as "[Crop]". Text after the bracket is ignored.
  const auto close = line.find(']', 1);
  return Trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// Splits at the first "=", so a value may itself hold further ones: "a=b=c" gives the name "a" and
// the value "b=c".
std::optional<TIniEntry> EntryOf(const std::string& line) {
  const auto equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  std::string name = Trimmed(line.substr(0, equals));
  if (name.empty()) return std::nullopt;
  return TIniEntry{std::move(name), Trimmed(line.substr(equals + 1))};
}

// Collects the entries of the wanted section, line by line.
class TSectionCollector {
 public:
  // Only a reference to the section name is kept, so the string passed in must outlive the
  // collector.
  explicit TSectionCollector(const std::string& section) : FSection(section) {}

  // Expects a line already trimmed: comments and section headings are recognised by the very first
  // character.
  void TakeLine(const std::string& line) {
    if (line.empty() || IsComment(line)) return;
    if (const auto name = SectionNameOf(line)) {
      // Decided afresh at each heading, so a later section of the same name switches collecting on
      // again. FSeenNames is not cleared then, which lets the first value win across all of them.
      FInSection = kel::EqualNoCase(*name, FSection);
      return;
    }
    if (!FInSection) return;
    auto entry = EntryOf(line);
    // A set of folded names keeps this linear on files of many entries.
    if (entry && FSeenNames.insert(kel::LowerAscii(entry->first)).second) FEntries.push_back(std::move(*entry));
  }

  // Moves the entries out, so call it once, after the last line.
  std::vector<TIniEntry> TakeEntries() { return std::move(FEntries); }

 private:
  const std::string& FSection;
  bool FInSection = false;
  std::unordered_set<std::string> FSeenNames;
  std::vector<TIniEntry> FEntries;
};

// Reads a regular file of at most kMaxPresetsFileSize bytes. Anything else
// (a folder, a device, a pipe) is not opened, so nothing can block or stream
// without end.
TIniReadStatus ReadSmallFile(const std::string& path, std::string& text) {
  // The checks run before the file is opened, and `text` is meaningful only when the result is Ok.
  struct stat info {};
  if (path.empty()) return TIniReadStatus::Missing;
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TIniReadStatus::Missing : TIniReadStatus::Unreadable;
  if (!S_ISREG(info.st_mode)) return TIniReadStatus::Unreadable;
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxPresetsFileSize) return TIniReadStatus::TooLarge;
  std::ifstream in(path, std::ios::binary);
  if (!in) return TIniReadStatus::Unreadable;
  // One byte more than allowed shows a file that grew after the check.
  text.resize(kMaxPresetsFileSize + 1);
  // A file shorter than the buffer ends this read with the eof and fail bits set, which is the
  // normal case. That is why only bad() counts as an error below, and gcount() gives the true
  // length.
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (in.bad()) return TIniReadStatus::Unreadable;
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A file of exactly 1048576 bytes is still Ok; the extra byte of the buffer is filled only by a
  // longer one.
  return text.size() > kMaxPresetsFileSize ? TIniReadStatus::TooLarge : TIniReadStatus::Ok;
}

// ---- Comma text ----

std::size_t SkipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Leaves `at` on the blank or comma that ended the field, or at the end of the text. On a comma it
// takes nothing and returns an empty field, and a quote inside the field is kept as an ordinary
// character.
std::string PlainField(const std::string& text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && !IsBlank(text[at]) && text[at] != ',') ++at;
  return text.substr(start, at - start);
}

// `at` is on the opening quote; leaves it just past the closing one.
std::string QuotedField(const std::string& text, std::size_t& at) {
  // Copies the stretches between quotes. For "a""b" in its quotes, the first round adds a and one
  // quote, the second adds b and returns at the lone quote, giving a"b.
  std::string field;
  ++at;
  for (;;) {
    const auto quote = text.find('"', at);
    if (quote == std::string::npos) {
      field.append(text, at, std::string::npos);
      at = text.size();
      return field;
    }
    field.append(text, at, quote - at);
    at = quote + 1;
    if (at >= text.size() || text[at] != '"') return field;
    field += '"';  // a doubled quote stands for one
    ++at;
  }
}

// ---- Integers ----

int DigitValue(char c) {
  // 99 marks a character that is no digit; it lies above both bases in use, so the caller's single
  // comparison with the base rejects it.
  if (c >= '0' && c <= '9') return c - '0';
  const auto lower = static_cast<unsigned char>(kel::LowerAscii(c));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : 99;
}

// The digits' value in `base`, or none when there are none, one is no digit
// of the base, or the value passes `limit`.
std::optional<std::uint64_t> DigitsValue(const std::string& digits, int base, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    // The limit is tested after every digit, so the value multiplied here is at most 0xFFFFFFFF
    // and the product cannot overflow 64 bits, however long the text is.
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  return value;
}

// The number of characters to skip before the hex digits at `at`, which is past any sign; 0 means
// the field is decimal.
std::size_t HexPrefixLength(const std::string& text, std::size_t at) {
  if (at < text.size() && text[at] == '$') return 1;
  if (at + 1 < text.size() && text[at] == '0' && kel::LowerAscii(text[at + 1]) == 'x') return 2;
  return 0;
}

// ---- Picking ----

// Sets Top, Left, Bottom, Right from four fields; false at the first field
// that is no integer, the positions set before it staying.
bool ApplyCropFields(const std::vector<std::string>& fields, TCropPositions& positions) {
  using Setter = void (TCropPositions::*)(std::int32_t);
  static constexpr Setter kSetters[] = {&TCropPositions::SetTop, &TCropPositions::SetLeft,
                                        &TCropPositions::SetBottom, &TCropPositions::SetRight};
  // Reads four fields without checking the count, so the caller must have done so. With
  // "10,20,x,40" Top and Left are set, then the third field stops the loop.
  for (std::size_t i = 0; i < std::size(kSetters); ++i) {
    const auto number = CropFieldToInt(fields[i]);
    if (!number) return false;
    (positions.*kSetters[i])(*number);
  }
  return true;
}

std::int32_t Clamped(std::int32_t position, const TSettingRange& range) {
  // std::clamp requires Min to be no greater than Max.
  return std::clamp<std::int32_t>(position, range.Min, range.Max);
}

std::string NameOfEntry(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// ---- Presets file places ----

std::string WithSlash(const std::string& folder) { return folder.back() == '/' ? folder : folder + "/"; }

// Also rules out the empty string, on which WithSlash could not call back(); test a folder here
// before passing it on.
bool IsAbsoluteFolder(const std::optional<std::string>& folder) { return folder && !folder->empty() && (*folder)[0] == '/'; }

// $XDG_CONFIG_HOME, else ~/.config; none without either.
std::optional<std::string> UserConfigFolder(const kel::TEnvironment& environment) {
  const auto configHome = environment("XDG_CONFIG_HOME");
  // A relative value counts as unset and falls through to HOME.
  if (IsAbsoluteFolder(configHome)) return WithSlash(*configHome);
  const auto home = environment("HOME");
  if (IsAbsoluteFolder(home)) return WithSlash(*home) + ".config/";
  return std::nullopt;
}

// The folders of $XDG_CONFIG_DIRS, else /etc/xdg.
std::vector<std::string> SystemConfigFolders(const kel::TEnvironment& environment) {
  const auto dirs = environment("XDG_CONFIG_DIRS");
  const std::string list = dirs && !dirs->empty() ? *dirs : "/etc/xdg";
  std::vector<std::string> folders;
  std::size_t start = 0;
  // The last part ends at list.size(), which moves `start` one past it and ends the loop. Empty
  // and relative parts are dropped, so "/a::b:/c" gives "/a/" and "/c/"; a list of nothing else
  // gives no folders, not /etc/xdg.
  while (start <= list.size()) {
    const std::size_t colon = std::min(list.find(':', start), list.size());
    const std::string folder = list.substr(start, colon - start);
    if (IsAbsoluteFolder(folder)) folders.push_back(WithSlash(folder));
    start = colon + 1;
  }
  return folders;
}

}  // namespace

std::string IniNameBeside(const std::string& programPath) {
  // The extension is taken off the file name alone, so a dot in a folder's name cannot be mistaken
  // for one.
  return kel::FolderOf(programPath) + kel::WithoutExtension(kel::FileNameOf(programPath)) + ".ini";
}

std::vector<std::string> CropPresetsPlaces(const std::string& programPath, const kel::TEnvironment& environment) {
  const std::string beside = IniNameBeside(programPath);
  const std::string name = kel::FileNameOf(beside);
  const std::string above = kel::ParentFolderOf(beside);
  // The order is the order of preference. These two places are present whatever the environment
  // says, and CropPresetsPath relies on the second being at index 1.
  std::vector<std::string> places{beside, above + name};
  if (const auto home = UserConfigFolder(environment)) places.push_back(*home + "orbicast/" + name);
  for (const std::string& folder : SystemConfigFolders(environment)) places.push_back(folder + "orbicast/" + name);
  if (!above.empty()) places.push_back(above + "share/orbicast/" + name);
  return places;
}

// The result may name a file that does not exist; loading from it then gives an empty list, and
// the path can still be shown in the message.
std::string CropPresetsPath(const std::string& programPath, const kel::TEnvironment& environment) {
  const std::vector<std::string> places = CropPresetsPlaces(programPath, environment);
  for (const std::string& place : places)
    if (kel::FileExists(place)) return place;
  if (const auto home = UserConfigFolder(environment))
    return *home + "orbicast/" + kel::FileNameOf(IniNameBeside(programPath));
  return places[1];
}

std::vector<TIniEntry> ParseIniSection(const std::string& text, const std::string& section) {
  TSectionCollector collector(section);
  // A text shorter than three bytes compares unequal, so it needs no length check of its own.
  std::size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  while (start <= text.size()) {
    auto end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    collector.TakeLine(Trimmed(text.substr(start, end - start)));
    // Steps over one line-end character, so "\r\n" yields an extra empty line between the two,
    // which the collector ignores.
    start = end + 1;
  }
  return collector.TakeEntries();
}

TIniSection ReadIniSection(const std::string& path, const std::string& section) {
  std::string text;
  const TIniReadStatus status = ReadSmallFile(path, text);
  if (status != TIniReadStatus::Ok) return {status, {}};
  return {status, ParseIniSection(text, section)};
}

bool TCropList::LessNoCase::operator()(const std::string& a, const std::string& b) const {
  return kel::LessNoCase(a, b);
}

// The whole text is the key: "A=1" and "a=1" are equal and the second is refused, while "A=1" and
// "A=2" are both held.
bool TCropList::Add(const std::string& name, const std::string& value) {
  return FEntries.insert(name + "=" + value).second;
}

std::optional<std::string> TCropList::ValueOf(const std::string& name) const {
  for (const std::string& entry : FEntries) {
    const std::string entryName = NameOfEntry(entry);
    // Add puts an "=" into every entry, so the position after the name is within the text, and an
    // empty value gives an empty string, not none.
    if (kel::EqualNoCase(entryName, name)) return entry.substr(entryName.size() + 1);
  }
  return std::nullopt;
}

std::vector<std::string> TCropList::Names() const {
  std::vector<std::string> names;
  names.reserve(FEntries.size());
  for (const std::string& entry : FEntries) names.push_back(NameOfEntry(entry));
  return names;
}

TCropList LoadCropPresets(const std::string& path) {
  TCropList list;
  // The loop's hold on the Entries member keeps the whole returned section alive until the loop
  // ends. The status is dropped here, so a caller cannot tell a missing file from an empty
  // section.
  for (const auto& [name, value] : ReadIniSection(path, kCropSection).Entries) list.Add(name, value);
  return list;
}

std::string NoPresetsMessage(const std::string& path) {
  return path + " not found, or has no [Crop] section values.";
}

std::vector<std::string> SplitCommaText(const std::string& whole) {
  const std::string text = whole.substr(0, whole.find('\0'));
  std::vector<std::string> fields;
  std::size_t at = SkipBlanks(text, 0);
  // Each round moves on: an empty plain field takes no characters, but then the comma it stopped
  // at is consumed below. "1, 2,,3 4," gives "1", "2", "", "3", "4" and "".
  while (at < text.size()) {
    fields.push_back(text[at] == '"' ? QuotedField(text, at) : PlainField(text, at));
    at = SkipBlanks(text, at);
    if (at < text.size() && text[at] == ',') {
      // Only a comma that is the last character adds the empty field; one followed by blanks alone
      // does not.
      if (at + 1 == text.size()) fields.emplace_back();
      at = SkipBlanks(text, at + 1);
    }
  }
  return fields;
}

std::optional<std::int32_t> CropFieldToInt(const std::string& field) {
  std::size_t at = 0;
  const bool negative = !field.empty() && field[0] == '-';
  // At most one sign is skipped. A sign or a prefix with nothing after it leaves no digits, and
  // DigitsValue then gives none.
  if (!field.empty() && (field[0] == '-' || field[0] == '+')) ++at;
  if (const std::size_t prefix = HexPrefixLength(field, at)) {
    const auto bits = DigitsValue(field.substr(at + prefix), 16, 0xFFFFFFFFu);
    if (!bits) return std::nullopt;
    const auto pattern = static_cast<std::uint32_t>(*bits);
    // Negating as unsigned wraps instead of overflowing: "-$1" becomes the pattern 0xFFFFFFFF,
    // which is -1.
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  }
  // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is not.
  const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  const auto magnitude = DigitsValue(field.substr(at), 10, limit);
  if (!magnitude) return std::nullopt;
  // Negated in 64 bits because 2147483648 does not fit a signed 32-bit integer before its sign is
  // applied.
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                            : static_cast<std::int64_t>(*magnitude));
}

void TSettingValuesCropPositions::SetTop(std::int32_t position) { FValues.CropTop = Clamped(position, kCropTopSetting.Range); }

void TSettingValuesCropPositions::SetLeft(std::int32_t position) {
  FValues.CropLeft = Clamped(position, kCropLeftSetting.Range);
}

void TSettingValuesCropPositions::SetBottom(std::int32_t position) {
  FValues.CropBottom = Clamped(position, kCropBottomSetting.Range);
}

void TSettingValuesCropPositions::SetRight(std::int32_t position) {
  FValues.CropRight = Clamped(position, kCropRightSetting.Range);
}

std::string PickCropPreset(const std::string& pickedText, const TCropList& list, TCropPositions& positions) {
  const std::optional<std::string> value = list.ValueOf(pickedText);
  // The name is returned in the letter case it was picked in, not as the list spells it.
  const std::string name = value ? pickedText : std::string();
  const std::vector<std::string> fields = SplitCommaText(value.value_or(kDefaultCropValues));
  // An empty value splits into no fields and ends here too, with the positions untouched.
  if (fields.size() != 4) return name;
  // A bad field empties the name but does not undo the setters already called: "100,abc,300,400"
  // changes Top and leaves the other three.
  return ApplyCropFields(fields, positions) ? name : std::string();
}

}  // namespace orbicast
