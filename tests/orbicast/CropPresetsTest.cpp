/*
 * Checks crop presets from the search for the INI file to the four crop positions they set. The
 * path tests build folders on disk and a made-up environment, then the INI tests feed texts and
 * files to the section reader. The later groups take one step each: the sorted list that receives
 * the entries, the splitting of a value into fields, the conversion of a field to an integer, and
 * the pick that joins these steps and calls the position setters. Most tests loop over a table of
 * cases and print the case's description or input on failure, so a new case is usually one more
 * row.
 */
#include "settings/CropPresets.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orbicast;

namespace {

using Fields = std::vector<std::string>;
using Entries = std::vector<TIniEntry>;

// Records the setter calls, in order, without clamping.
class RecordingPositions : public TCropPositions {
 public:
  // Each call becomes one text such as "Top 7800", so comparing Calls with a list checks the
  // values, the order and the point where the setting stopped, all at once.
  void SetTop(std::int32_t position) override { Calls.push_back("Top " + std::to_string(position)); }
  void SetLeft(std::int32_t position) override { Calls.push_back("Left " + std::to_string(position)); }
  void SetBottom(std::int32_t position) override { Calls.push_back("Bottom " + std::to_string(position)); }
  void SetRight(std::int32_t position) override { Calls.push_back("Right " + std::to_string(position)); }
  std::vector<std::string> Calls;
};

// Waits to open a pipe for writing and closes it at once: a reader that
// wrongly opens the pipe then sees its end and the test fails instead of
// blocking. The destructor opens the reading end itself to release the wait.
class PipeWriter {
 public:
  // Opening a pipe for writing blocks until someone opens it for reading, hence the thread. The
  // lambda holds its own copy of the path and so does not depend on the caller's string or on
  // FPath.
  explicit PipeWriter(const std::string& path)
      : FPath(path), FThread([path] {
          const int fd = open(path.c_str(), O_WRONLY);
          if (fd >= 0) close(fd);
        }) {}
  // With O_NONBLOCK the reading end opens at once, even if no writer has come yet. It has to stay
  // open until the join: if it were closed earlier, a thread that had not yet reached its own open
  // would find no reader and wait forever.
  ~PipeWriter() {
    const int fd = open(FPath.c_str(), O_RDONLY | O_NONBLOCK);
    FThread.join();
    if (fd >= 0) close(fd);
  }

 private:
  std::string FPath;
  std::thread FThread;
};

// Adds in the order given, which matters where two entries differ only in letter case: the list
// keeps the first. The result of Add is dropped, so a rejected entry goes unnoticed here.
TCropList ListOf(const Entries& entries) {
  TCropList list;
  for (const auto& [name, value] : entries) list.Add(name, value);
  return list;
}

// Makes control and high bytes visible in failure messages. The comparison runs on unsigned char
// because a plain char may be signed, and a byte such as 0xFF would then count as negative.
std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte >= ' ' && byte < 127 ? std::string(1, c) : "\\x" + std::to_string(byte);
  }
  return shown;
}

}  // namespace

// ---- Presets file path ----

TEST(CropPresetsPath, IniNameReplacesTheExtensionOfTheProgramFile) {
  // Only the last extension goes, so "my.prog.exe" keeps "my.prog". A name without an extension
  // gets ".ini" appended.
  const struct {
    std::string program;
    std::string ini;
  } cases[] = {
      {"/usr/local/bin/Orbicast", "/usr/local/bin/Orbicast.ini"},
      {"/opt/q/Orbicast.exe", "/opt/q/Orbicast.ini"},
      {"/opt/q/my.prog.exe", "/opt/q/my.prog.ini"},
      {"/opt/app.d/Orbicast", "/opt/app.d/Orbicast.ini"},  // a dot in a folder is no extension
      {"/opt/q/.orbicast", "/opt/q/.orbicast.ini"},        // nor is a leading dot
      {"Orbicast", "Orbicast.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(IniNameBeside(c.program), c.ini) << c.program;
}

// The environment that the path tests hand over: the user's and the system's
// configuration folders under `root`.
kel::TEnvironment EnvironmentUnder(const std::string& root, std::map<std::string, std::string> variables = {}) {
  // An empty map stands for the default set, so a test cannot ask for an environment without
  // variables by passing {}; it has to set at least one. The closing slash after xdg2 is there on
  // purpose: the expected paths have a single slash at that spot.
  if (variables.empty())
    variables = {{"HOME", root + "/home"},
                 {"XDG_CONFIG_HOME", root + "/config"},
                 {"XDG_CONFIG_DIRS", root + "/xdg1:" + root + "/xdg2/"}};
  // The map is captured by value because the lambda outlives this call. An unset variable gives
  // nullopt while one set to "" gives an empty string, so that the code under test has to deal
  // with both.
  return [variables](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// The order of search is: beside the program, the folder above, the user's configuration folder,
// the system's folders in the order listed, then the installation's share folder. If none has the
// file, the answer is the user's path, whether or not anything is there.
TEST(CropPresetsPath, TheFirstPlaceWhereTheFileExistsElseTheUsersOwn) {
  const std::string beside = "app/bin/Orbicast.ini", above = "app/Orbicast.ini", user = "config/orbicast/Orbicast.ini",
                    system1 = "xdg1/orbicast/Orbicast.ini", system2 = "xdg2/orbicast/Orbicast.ini",
                    installed = "app/share/orbicast/Orbicast.ini";
  // In the case with folders, both the place beside the program and the user's place are folders.
  // Neither counts as found, and the user's path comes back only as the fallback. The last case
  // needs a file system that tells upper from lower case; elsewhere "orbicast.ini" beside the
  // program would be found.
  const struct {
    const char* description;
    std::vector<std::string> files;    // made under the test folder
    std::vector<std::string> folders;  // made under the test folder
    std::string expected;              // relative to the test folder
  } cases[] = {
      {"beside only", {beside}, {}, beside},
      {"both: beside wins", {beside, above}, {}, beside},
      {"beside wins over every other place", {beside, user, system1, installed}, {}, beside},
      {"above only", {above}, {}, above},
      {"above wins over the user's", {above, user}, {}, above},
      {"the user's only", {user}, {}, user},
      {"the user's wins over the system's", {user, system1, installed}, {}, user},
      {"the system's first folder", {system1, system2}, {}, system1},
      {"the system's second folder", {system2, installed}, {}, system2},
      {"the installation's only", {installed}, {}, installed},
      {"none: the user's, unchecked", {}, {}, user},
      {"a folder of that name is no file", {}, {beside, user}, user},
      {"another case is another file", {"app/bin/orbicast.ini", "config/orbicast/orbicast.ini"}, {}, user},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since a file left from an earlier row could win the search in a
    // later one.
    const TestFolder root;
    std::filesystem::create_directories(root / "app/bin");
    for (const auto& folder : c.folders) std::filesystem::create_directories(root / folder);
    for (const auto& file : c.files) {
      std::filesystem::create_directories(std::filesystem::path(root / file).parent_path());
      root.WriteText(file, "[Crop]\nA=1,2,3,4\n");
    }
    // The program file itself is not created, only its folder: the places are worked out from the
    // text of the path.
    EXPECT_EQ(CropPresetsPath(root / "app/bin/Orbicast", EnvironmentUnder(root.path())), root / c.expected)
        << c.description;
  }
}

// Each row lists just the places that come from the environment; the loop adds the fixed ones
// around them. In "etc:/etc/b::" the relative "etc" and the two empty parts drop out, which leaves
// one system folder. As that list still names a folder, /etc/xdg does not step in.
TEST(CropPresetsPath, ThePlacesFollowTheEnvironmentAsTheXdgRulesSay) {
  const struct {
    const char* description;
    std::map<std::string, std::string> variables;
    std::vector<std::string> expected;
  } cases[] = {
      {"both set",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CONFIG_DIRS", "/etc/a:/etc/b/"}},
       {"/cfg/orbicast/Orbicast.ini", "/etc/a/orbicast/Orbicast.ini", "/etc/b/orbicast/Orbicast.ini"}},
      {"unset: ~/.config and /etc/xdg",
       {{"HOME", "/home/ann"}},
       {"/home/ann/.config/orbicast/Orbicast.ini", "/etc/xdg/orbicast/Orbicast.ini"}},
      {"empty: as unset",
       {{"HOME", "/home/ann/"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CONFIG_DIRS", ""}},
       {"/home/ann/.config/orbicast/Orbicast.ini", "/etc/xdg/orbicast/Orbicast.ini"}},
      {"relative folders are ignored",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_CONFIG_DIRS", "etc:/etc/b::"}},
       {"/home/ann/.config/orbicast/Orbicast.ini", "/etc/b/orbicast/Orbicast.ini"}},
      {"no home at all", {{"XDG_CONFIG_DIRS", "/etc/b"}}, {"/etc/b/orbicast/Orbicast.ini"}},
  };
  for (const auto& c : cases) {
    // Beside and above come before the places from the environment, the share folder after them.
    // The whole vector is compared, so an extra, missing or misplaced entry fails.
    std::vector<std::string> expected{"/opt/q/bin/Orbicast.ini", "/opt/q/Orbicast.ini"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back("/opt/q/share/orbicast/Orbicast.ini");
    EXPECT_EQ(CropPresetsPlaces("/opt/q/bin/Orbicast", EnvironmentUnder("", c.variables)), expected) << c.description;
  }
}

// Without HOME and XDG_CONFIG_HOME there is no user's place to fall back on, and the system folder
// named here is not created. The fallback is then the file in the folder above the program's.
TEST(CropPresetsPath, WithoutAHomeNorAFileTheFolderAboveIsNamed) {
  const TestFolder root;
  std::filesystem::create_directories(root / "app/bin");
  EXPECT_EQ(CropPresetsPath(root / "app/bin/Orbicast", EnvironmentUnder("", {{"XDG_CONFIG_DIRS", root / "xdg"}})),
            root / "app/Orbicast.ini");
}

TEST(CropPresetsPath, ProgramInTheRootFolderLooksForABareName) {
  // No folder above "/": the parent path is the bare name, and no share folder follows.
  ASSERT_FALSE(std::filesystem::exists("/Orbicast.ini"));
  // Naming a system folder keeps the default /etc/xdg out of the search, where a file on the test
  // machine could change the result. Leaving out HOME removes the user's place, so the fallback is
  // the bare name.
  const auto noHome = EnvironmentUnder("", {{"XDG_CONFIG_DIRS", "/nonexistent-xdg"}});
  EXPECT_EQ(CropPresetsPath("/Orbicast", noHome), "Orbicast.ini");
  EXPECT_EQ(CropPresetsPlaces("/Orbicast", noHome),
            (std::vector<std::string>{"/Orbicast.ini", "Orbicast.ini", "/nonexistent-xdg/orbicast/Orbicast.ini"}));
}

// Runs the search and the loading together. The names come back sorted, Coast before Harbour,
// although the file has them the other way round.
TEST(CropPresets, FileOnlyInTheParentFolderIsListed) {
  const TestFolder root;
  std::filesystem::create_directories(root / "app/bin");
  root.WriteText("app/Orbicast.ini", "[Crop]\nHarbour=7800,6400,10979,10979\nCoast=0,0,5000,5000\n");
  const TCropList list = LoadCropPresets(CropPresetsPath(root / "app/bin/Orbicast", EnvironmentUnder(root.path())));
  EXPECT_EQ(list.Names(), (Fields{"Coast", "Harbour"}));
}

// The share folder is found from the program's own location: from usr/bin up to usr, then down to
// share/orbicast.
TEST(CropPresets, FileOnlyInTheInstallationsShareFolderIsListed) {
  const TestFolder root;
  std::filesystem::create_directories(root / "usr/bin");
  std::filesystem::create_directories(root / "usr/share/orbicast");
  root.WriteText("usr/share/orbicast/Orbicast.ini", "[Crop]\nHarbour=7800,6400,10979,10979\n");
  const TCropList list = LoadCropPresets(CropPresetsPath(root / "usr/bin/Orbicast", EnvironmentUnder(root.path())));
  EXPECT_EQ(list.Names(), (Fields{"Harbour"}));
}

// A missing file gives an empty list rather than an error, and the message names the path that the
// search returned, which here is the user's place although its folder does not exist.
TEST(CropPresets, NoFileAnywhereGivesTheMessageWithTheUsersPlace) {
  const TestFolder root;
  std::filesystem::create_directories(root / "app/bin");
  const std::string path = CropPresetsPath(root / "app/bin/Orbicast", EnvironmentUnder(root.path()));
  EXPECT_TRUE(LoadCropPresets(path).Empty());
  EXPECT_EQ(NoPresetsMessage(path),
            root / "config/orbicast/Orbicast.ini" + " not found, or has no [Crop] section values.");
}

// ---- INI text ----

TEST(ParseIniSection, EntriesOfTheSection) {
  // The rows with NUL bytes give std::string a length, as it would otherwise stop at the first
  // NUL. The escape \000 takes three octal digits, so the "2" after it is a character of its own:
  // the text is 7 + 3 + 1 + 1 + 1 = 13 bytes and the value is the three bytes "1", NUL, "2".
  const struct {
    const char* description;
    std::string text;
    Entries expected;
  } cases[] = {
      {"plain", "[Crop]\nHarbour=7800,6400,10979,10979\n", {{"Harbour", "7800,6400,10979,10979"}}},
      {"section case ignored", "[cROP]\nA=1\n", {{"A", "1"}}},
      {"blanks inside brackets", "[ Crop ]\nA=1\n", {{"A", "1"}}},
      {"text after the bracket", "[Crop] ; presets\nA=1\n", {{"A", "1"}}},
      {"unclosed header names the rest", "[Crop\nA=1\n", {{"A", "1"}}},
      {"other sections and lines before any", "A=0\n[Other]\nB=2\n[Crop]\nC=3\n[Tail]\nD=4\n", {{"C", "3"}}},
      {"no such section", "[Crops]\nA=1\n[]\nB=2\n", {}},
      {"empty section", "[Crop]\n[Other]\nA=1\n", {}},
      {"empty text", "", {}},
      {"blanks around name and value", "[Crop]\n \t Harbour \t=  7800, 6400 ,1,2 \t\n", {{"Harbour", "7800, 6400 ,1,2"}}},
      {"name ends at the first equals", "[Crop]\nA=b=c\n", {{"A", "b=c"}}},
      {"empty value kept", "[Crop]\nA=\n", {{"A", ""}}},
      {"quotes kept", "[Crop]\nQ=\"1,2,3,4\"\n", {{"Q", "\"1,2,3,4\""}}},
      {"comments, blank lines, no equals, no name",
       "[Crop]\n; A=1\n# B=2\n\n   \nloose line\n=5,6,7,8\n  ;C=3\nD=4 ; not a comment\n",
       {{"D", "4 ; not a comment"}}},
      {"CR LF, lone CR, no final line end", "[Crop]\r\nA=1\r\nB=2\rC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"byte-order mark", "\xEF\xBB\xBF[Crop]\nA=1\n", {{"A", "1"}}},
      {"duplicate name: first wins, case ignored", "[Crop]\nA=1\na=2\nA=3\nB=4\n", {{"A", "1"}, {"B", "4"}}},
      {"repeated section adds up", "[Crop]\nA=1\n[Other]\nX=9\n[CROP]\nB=2\nA=3\n", {{"A", "1"}, {"B", "2"}}},
      {"NUL bytes pass through", std::string("[Crop]\nA=1\0002\n", 13), {{"A", std::string("1\0002", 3)}}},
  };
  // Entries is an ordered vector, so the check covers the order in the file and which of several
  // duplicates was kept, not just the set of names.
  for (const auto& c : cases) EXPECT_EQ(ParseIniSection(c.text, kCropSection), c.expected) << c.description;
}

// Whatever the bytes, what comes out keeps the reader's promises.
TEST(ParseIniSection, BinaryGarbageYieldsOnlyWellFormedEntries) {
  // A fixed seed makes a failing round come up again on the next run.
  std::mt19937 random(20190101);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    // Headers and equals signs mixed in, so that garbage does reach entries.
    std::string text = "[Crop]\n";
    for (int i = 0; i < 2000; ++i) {
      // Values 0 to 7 become "=", and the byte for "=" itself stays, so 9 of 256 values give an
      // equals sign: about 70 in 2000 bytes. Values 8 to 11 become line feeds, about 31 in 2000.
      // Without this mix few lines would hold a name and a value.
      const int b = byte(random);
      text += b < 8 ? '=' : b < 12 ? '\n' : static_cast<char>(b);
    }
    for (const auto& [name, value] : ParseIniSection(text, kCropSection)) {
      // This one is an ASSERT because front() and back() below are undefined on an empty string.
      ASSERT_FALSE(name.empty());
      EXPECT_EQ(name.find_first_of("=\r\n"), std::string::npos) << Printable(name);
      // An equals sign is allowed in the value, since the name ends at the first one; only line
      // ends are ruled out.
      EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << Printable(value);
      // Blanks and control bytes are trimmed from both ends of a name. The cast makes bytes from
      // 0x80 up count as text instead of negative numbers.
      EXPECT_GT(static_cast<unsigned char>(name.front()), ' ');
      EXPECT_GT(static_cast<unsigned char>(name.back()), ' ');
      // A line that starts with "[" is a header and one with ";" or "#" a comment, so none of
      // these can begin a name.
      EXPECT_NE(name.front(), '[');
      EXPECT_NE(name.front(), ';');
      EXPECT_NE(name.front(), '#');
    }
  }
}

// ---- INI files ----

TEST(ReadIniSection, StatusOfPathsThatGiveNoText) {
  // Missing covers a path with no file behind it, including an empty path or an absent folder.
  // Unreadable means that something is there but is not a file to read from. In each case the
  // entries stay empty.
  const TestFolder root;
  std::filesystem::create_directories(root / "folder.ini");
  const struct {
    std::string path;
    TIniReadStatus status;
  } cases[] = {
      {root / "missing.ini", TIniReadStatus::Missing},
      {root / "missing/deeper.ini", TIniReadStatus::Missing},
      {"", TIniReadStatus::Missing},
      {root / "folder.ini", TIniReadStatus::Unreadable},
      {"/dev/zero", TIniReadStatus::Unreadable},  // endless
  };
  for (const auto& c : cases) {
    const TIniSection section = ReadIniSection(c.path, kCropSection);
    EXPECT_EQ(section.Status, c.status) << c.path;
    EXPECT_TRUE(section.Entries.empty()) << c.path;
  }
}

TEST(ReadIniSection, APipeIsNotOpened) {
  const TestFolder root;
  const std::string path = root / "Orbicast.ini";
  // The owner needs both permissions, as this one process opens the pipe from both ends.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Declared after root and path, so it is destroyed first and its destructor still finds the pipe
  // in the test folder.
  const PipeWriter writer(path);
  EXPECT_EQ(ReadIniSection(path, kCropSection).Status, TIniReadStatus::Unreadable);
}

TEST(ReadIniSection, UnreadableFile) {
  // Permission bits do not stop root from reading, so the expected status could not occur.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const TestFolder root;
  const std::string path = root.WriteText("Orbicast.ini", "[Crop]\nA=1,2,3,4\n");
  // The permissions are taken away only after the text is written, since the file could not be
  // opened for writing afterwards.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EQ(ReadIniSection(path, kCropSection).Status, TIniReadStatus::Unreadable);
}

// The cap is inclusive: a file of exactly kMaxPresetsFileSize bytes is read, one byte more is
// refused. The valid entry at the start of the larger file must not come through, so the file is
// rejected whole and not cut at the cap.
TEST(ReadIniSection, SizeCap) {
  const std::string head = "[Crop]\nA=1,2,3,4\n";
  const struct {
    std::size_t size;
    TIniReadStatus status;
    std::size_t entries;
  } cases[] = {
      {kMaxPresetsFileSize, TIniReadStatus::Ok, 1},
      {kMaxPresetsFileSize + 1, TIniReadStatus::TooLarge, 0},
  };
  for (const auto& c : cases) {
    const TestFolder root;
    // Line feeds fill the file up to the exact size and add no entries. The subtraction is
    // unsigned, so the cap must stay at least as long as head, which is 17 bytes.
    const std::string path = root.WriteText("Orbicast.ini", head + std::string(c.size - head.size(), '\n'));
    const TIniSection section = ReadIniSection(path, kCropSection);
    EXPECT_EQ(section.Status, c.status) << c.size;
    EXPECT_EQ(section.Entries.size(), c.entries) << c.size;
  }
}

TEST(ReadIniSection, HugeLinesAndGarbageFromAFile) {
  // The sizes of 900000 have to stay below kMaxPresetsFileSize, or the file would be refused and
  // the expected names would be missing.
  const std::string longValue(900000, '7');
  const std::string manyFields = [] {
    // Two bytes a turn make 450000 fields, each closed by a comma.
    std::string text;
    while (text.size() < 900000) text += "1,";
    return text;
  }();
  std::string garbage;
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) garbage += static_cast<char>(random());
  const struct {
    const char* description;
    std::string text;
    Fields names;
  } cases[] = {
      {"one long value", "[Crop]\nLong=" + longValue + "\nShort=1,2,3,4\n", {"Long", "Short"}},
      {"very many fields", "[Crop]\nMany=" + manyFields + "\n", {"Many"}},
      {"a long name", "[Crop]\n" + std::string(900000, 'N') + "=1,2,3,4\n", {std::string(900000, 'N')}},
      {"garbage after the section", "[Crop]\nA=1,2,3,4\n" + garbage, {}},
  };
  for (const auto& c : cases) {
    const TestFolder root;
    const TCropList list = LoadCropPresets(root.WriteText("Orbicast.ini", c.text));
    // An empty list of names means that they are not compared: the garbage may hold further lines
    // with an equals sign. The loop below still picks whatever names came out.
    if (!c.names.empty()) {
      EXPECT_EQ(list.Names(), c.names) << c.description;
    }
    for (const std::string& name : list.Names()) {
      // Whatever a preset holds, picking it leaves positions within their ranges.
      TSettingValues values;
      // The positions object writes into values, so after the pick the results are read from
      // there. Neither long preset sets a position: 900000 digits do not fit an integer, and the
      // many fields are not four.
      TSettingValuesCropPositions positions(values);
      PickCropPreset(name, list, positions);
      EXPECT_TRUE(kCropTopSetting.Range.Contains(values.CropTop)) << c.description;
      EXPECT_TRUE(kCropRightSetting.Range.Contains(values.CropRight)) << c.description;
    }
  }
}

// ---- The list ----

TEST(TCropList, KeepsItselfSortedWithoutRegardToCase) {
  // The order is that of the whole text "name=value" folded to lower case, compared byte by byte.
  // "A B=1" precedes "A=2" because a blank sorts before "=", and "H=10" precedes "H=2" because "1"
  // sorts before "2"; values are not compared as numbers. Folding to lower case puts "_" (0x5F)
  // before "a" (0x61); folding to upper case would put it after "A" (0x41).
  const struct {
    const char* description;
    Entries added;
    Fields entries;
  } cases[] = {
      {"letter case ignored", {{"b", "1"}, {"A", "2"}, {"C", "3"}}, {"A=2", "b=1", "C=3"}},
      {"whole text: shorter name first", {{"AB", "1"}, {"A", "9"}}, {"A=9", "AB=1"}},
      {"whole text: a blank before the equals", {{"A", "2"}, {"A B", "1"}}, {"A B=1", "A=2"}},
      {"letters fold to lower case", {{"aa", "1"}, {"A_", "1"}}, {"A_=1", "aa=1"}},
      {"same name, values ordered", {{"H", "2"}, {"H", "10"}, {"H", "1"}}, {"H=1", "H=10", "H=2"}},
      {"identical entry once", {{"A", "1"}, {"A", "1"}}, {"A=1"}},
      {"identical but for case once, first kept", {{"Harbour", "x"}, {"HARBOUR", "X"}}, {"Harbour=x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListOf(c.added).Entries(), c.entries) << c.description;
}

// What makes an entry a duplicate is name and value together, so a second value under the same
// name is accepted.
TEST(TCropList, AddTellsWhetherTheEntryWasNew) {
  TCropList list;
  EXPECT_TRUE(list.Add("A", "1"));
  EXPECT_FALSE(list.Add("a", "1"));
  EXPECT_TRUE(list.Add("A", "2"));
  EXPECT_EQ(list.Count(), 2u);
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

TEST(TCropList, LookupByNameWithoutRegardToCase) {
  // "H" and "h" are the same name to a lookup, and their values decide the order: "h=1,1,1,1"
  // sorts before "h=2,2,2,2". Either spelling therefore finds 1,1,1,1, although "H" was added
  // first.
  const TCropList list = ListOf({{"Harbour", "7800,6400,10979,10979"},
                                 {"H", "2,2,2,2"},
                                 {"h", "1,1,1,1"},
                                 {"Coast", "0,0,5000,5000"}});
  const struct {
    std::string name;
    std::optional<std::string> value;
  } cases[] = {
      {"Harbour", "7800,6400,10979,10979"},
      {"hARBOUR", "7800,6400,10979,10979"},
      {"H", "1,1,1,1"},  // first in sorted order
      {"Harb", std::nullopt},
      {"Harbour ", std::nullopt},
      {"Harbour=7800", std::nullopt},
      {"", std::nullopt},
      {kDefaultPresetItem, std::nullopt},
  };
  // The name has to match in full and is not trimmed: "Harb", "Harbour " and "Harbour=7800" find
  // nothing, although the last is the start of a stored text.
  for (const auto& c : cases) EXPECT_EQ(list.ValueOf(c.name), c.value) << c.name;
  EXPECT_EQ(list.Names(), (Fields{"Coast", "h", "H", "Harbour"}));
}

// ---- Comma text ----

TEST(SplitCommaText, FieldsAsDelphiCommaTextReadsThem) {
  // Blanks separate fields as a comma does, and blanks around a comma add no field. A closing
  // comma gives an empty last field only if it is the very last character: "1,2," has three
  // fields, "1,2, " two. A quoted field ends at its closing quote even if text follows directly.
  // The literals with control bytes are split in two because a hex escape would otherwise swallow
  // the digit after it.
  const struct {
    std::string text;
    Fields fields;
  } cases[] = {
      {"7800,6400,10979,10979", {"7800", "6400", "10979", "10979"}},
      {"100, 200 ,300,400", {"100", "200", "300", "400"}},
      {"100 200  300\t400", {"100", "200", "300", "400"}},
      {"1,,3", {"1", "", "3"}},
      {"1, ,3", {"1", "", "3"}},
      {",1", {"", "1"}},
      {",", {"", ""}},
      {",,", {"", "", ""}},
      {"1,2,", {"1", "2", ""}},
      {"1,2, ", {"1", "2"}},  // the comma is not the very last character
      {"1,2 ,", {"1", "2", ""}},
      {"  1 2", {"1", "2"}},
      {"1 2   ", {"1", "2"}},
      {"", {}},
      {" \t ", {}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"a,b\" , \"\"", {"a,b", ""}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"a b\"c", {"a b", "c"}},
      {"a\"b\"", {"a\"b\""}},   // a quote inside a field is plain text
      {"\"open, end", {"open, end"}},
      {"\"", {""}},
      {std::string("1,2\0,3", 6), {"1", "2"}},  // the text ends at a NUL
      {"\x01" "1\x1f" "2", {"1", "2"}},          // control bytes are blanks
      {"\xC3\xA9,\xFF", {"\xC3\xA9", "\xFF"}},   // high bytes are text
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommaText(c.text), c.fields) << Printable(c.text);
}

// ---- Integers ----

TEST(CropFieldToInt, IntegersAsDelphiStrToIntTakesThem) {
  // Decimal numbers must fit a signed 32-bit integer, while hexadecimal ones may use all 32 bits
  // and are read as two's complement: $FFFFFFFF is -1 and $80000000 the smallest value. $100000000
  // needs a 33rd bit and fails. Blanks are not accepted here; splitting the comma text has removed
  // those around unquoted fields.
  const struct {
    std::string field;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"10979", 10979},
      {"007", 7},
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"$1F40", 8000},
      {"$1f40", 8000},
      {"0x2AE3", 10979},
      {"0X10", 16},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$100000000", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$G", std::nullopt},
      {"1F40", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"x", std::nullopt},
      {" 100", std::nullopt},
      {"100 ", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"1,000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CropFieldToInt(c.field), c.value) << c.field;
}

// ---- Picking a preset ----

TEST(PickCropPreset, SetsThePositionsInOrderAndGivesTheName) {
  // The fields stand in the order top, left, bottom, right. "$190" in Quoted is hexadecimal for
  // 400, which shows that quotes and number forms pass through the whole chain.
  const Entries presets = {{"Harbour", "7800,6400,10979,10979"},
                           {"Spaced", "100, 200 ,300,400"},
                           {"Quoted", "\"100\",200,\"300\",$190"},
                           {"Three", "100,200,300"},
                           {"Five", "1,2,3,4,5"},
                           {"Empty", ""},
                           {"BadSecond", "100,x,300,400"},
                           {"BadFirst", "x,1,2,3"},
                           {"TrailingComma", "1,2,3,"},
                           {"TooBig", "1,2,3,2147483648"},
                           {"Negative", "-1,-2,-3,-4"}};
  // There are three outcomes besides success. A name not in the list sets the full area and
  // returns an empty name. A field count other than four sets nothing but still returns the name.
  // A field that is no integer stops the pick there, keeps the positions already set and returns
  // an empty name. "1,2,3," belongs to the last kind: its closing comma makes a fourth, empty
  // field, so the count is right and the conversion fails.
  const struct {
    std::string picked;
    Fields calls;
    std::string name;
  } cases[] = {
      {kDefaultPresetItem, {"Top 0", "Left 0", "Bottom 10980", "Right 10980"}, ""},
      {"Unknown", {"Top 0", "Left 0", "Bottom 10980", "Right 10980"}, ""},
      {"", {"Top 0", "Left 0", "Bottom 10980", "Right 10980"}, ""},
      {"Harbour", {"Top 7800", "Left 6400", "Bottom 10979", "Right 10979"}, "Harbour"},
      {"hARBOUR", {"Top 7800", "Left 6400", "Bottom 10979", "Right 10979"}, "hARBOUR"},  // the picked text
      {"Spaced", {"Top 100", "Left 200", "Bottom 300", "Right 400"}, "Spaced"},
      {"Quoted", {"Top 100", "Left 200", "Bottom 300", "Right 400"}, "Quoted"},
      {"Negative", {"Top -1", "Left -2", "Bottom -3", "Right -4"}, "Negative"},  // clamping is the positions' job
      {"Three", {}, "Three"},
      {"Five", {}, "Five"},
      {"Empty", {}, "Empty"},
      {"BadSecond", {"Top 100"}, ""},
      {"BadFirst", {}, ""},
      {"TrailingComma", {"Top 1", "Left 2", "Bottom 3"}, ""},
      {"TooBig", {"Top 1", "Left 2", "Bottom 3"}, ""},
  };
  const TCropList list = ListOf(presets);
  for (const auto& c : cases) {
    // A new recorder for each case, as the calls pile up in it.
    RecordingPositions positions;
    EXPECT_EQ(PickCropPreset(c.picked, list, positions), c.name) << c.picked;
    EXPECT_EQ(positions.Calls, c.calls) << c.picked;
  }
}

TEST(PickCropPreset, AnEntryNamedLikeTheDefaultItemIsAPreset) {
  // The list is searched before the default item is considered. The entry's own values are set,
  // and the name comes back instead of the empty text that the default gives.
  const TCropList list = ListOf({{kDefaultPresetItem, "1,2,300,400"}});
  RecordingPositions positions;
  EXPECT_EQ(PickCropPreset(kDefaultPresetItem, list, positions), kDefaultPresetItem);
  EXPECT_EQ(positions.Calls, (Fields{"Top 1", "Left 2", "Bottom 300", "Right 400"}));
}

TEST(PickCropPreset, SettingValuesClampToTheRangesAndKeepThePairsAsGiven) {
  // The start values lie within the ranges and differ from each other and from the defaults, so a
  // position that the preset left alone can be told from one that it set.
  TSettingValues start;
  start.CropTop = 11;
  start.CropLeft = 22;
  start.CropBottom = 3333;
  start.CropRight = 4444;
  // Top and left are held to 0..10799, bottom and right to 200..10980: 12000 becomes 10799 and 50
  // becomes 200. The region lists left, top, right, bottom with each pair put in ascending order.
  // For "0,9000,10980,3000" the stored left stays 9000 and the right 3000, while the region runs
  // from 3000 to 9000.
  const struct {
    std::string value;
    std::int32_t top, left, bottom, right;
    TCropRegion region;
  } cases[] = {
      {kDefaultCropValues, 0, 0, 10980, 10980, {0, 0, 10980, 10980}},
      {"12000,0,10980,10980", 10799, 0, 10980, 10980, {0, 10799, 10980, 10980}},
      {"0,0,50,10980", 0, 0, 200, 10980, {0, 0, 10980, 200}},
      {"0,9000,10980,3000", 0, 9000, 10980, 3000, {3000, 0, 9000, 10980}},
      {"-5,$FFFFFFFF,99999,2147483647", 0, 0, 10980, 10980, {0, 0, 10980, 10980}},
      {"0,10800,10981,199", 0, 10799, 10980, 200, {200, 0, 10799, 10980}},
      {"100,x,300,400", 100, 22, 3333, 4444, {22, 100, 4444, 3333}},
      {"100,200,300", 11, 22, 3333, 4444, {22, 11, 4444, 3333}},
  };
  for (const auto& c : cases) {
    // Works on a copy, so that each case begins from the same start values.
    TSettingValues values = start;
    TSettingValuesCropPositions positions(values);
    PickCropPreset("Preset", ListOf({{"Preset", c.value}}), positions);
    EXPECT_EQ(values.CropTop, c.top) << c.value;
    EXPECT_EQ(values.CropLeft, c.left) << c.value;
    EXPECT_EQ(values.CropBottom, c.bottom) << c.value;
    EXPECT_EQ(values.CropRight, c.right) << c.value;
    EXPECT_EQ(TPlainConversionSettings(values).CropRegion(), c.region) << c.value;
  }
}
