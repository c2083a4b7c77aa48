/*
 * Exercises settings variables that read their stored value when constructed and write it back
 * when destroyed, using settings files inside a sandbox. Inner blocks and unique pointers in the
 * tests end a variable's life at a chosen moment, after which the stored text is inspected.
 * Further tests cover how the executable's name selects the settings file, which kinds of file are
 * refused with a notice, and how a window's placement is saved and restored through a fake window.
 * The fixture collects the notices, so tests can check both their text and their number.
 */
#include "support/settings/SettingsSandbox.h"

#include "SpecialFiles.h"
#include "settings/kelRegistryVariables.h"

#include <QFile>
#include <QStringList>

#include <cctype>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using kel::TFormFigures;
using kel::TRegistryBoolean;
using kel::TRegistryFormInfo;
using kel::TRegistryInteger;
using kel::TRootKey;

namespace {

// Adds to the sandbox a list of the notices given during a test. The list belongs to the fixture
// object, so it starts empty for each test.
class RegistryVariables : public SettingsSandbox {
 protected:
  void SetUp() override {
    SettingsSandbox::SetUp();
    kel::SetSettingsNotice([this](const std::string& text) { notices.push_back(text); });
  }
  // The notice function captures this fixture, so it has to be removed before the fixture is
  // destroyed; a later notice would otherwise use a dangling pointer.
  void TearDown() override { kel::SetSettingsNotice(nullptr); }

  std::string PathOf(const char* file) const { return FilePath(file).toStdString(); }

  std::vector<std::string> notices;
};

TEST_F(RegistryVariables, FirstRunHoldsDefaultsAndWritesThemAtDestruction) {
  {
    // The inner block ends the lives of both variables before the stored texts are read, since
    // their destructors do the writing.
    TRegistryBoolean flag("LogEvents", true);
    TRegistryInteger number("HistoMax", 999);
    EXPECT_TRUE(flag.Value());
    EXPECT_EQ(number.Value(), 999);
    EXPECT_FALSE(QFile::exists(FilePath(kOrbicastFile))) << "nothing is written before destruction";
  }
  EXPECT_EQ(StoredText("LogEvents"), "1");
  EXPECT_EQ(StoredText("HistoMax"), "999");
}

TEST_F(RegistryVariables, ValueSetDuringTheRunIsWrittenAtDestruction) {
  Store("GammaPercent", 140);
  {
    TRegistryInteger gamma("GammaPercent", 100);
    EXPECT_EQ(gamma.Value(), 140);
    // The new value replaces the stored 140 in memory; the file changes when the block ends.
    gamma.SetValue(-8);
  }
  EXPECT_EQ(StoredText("GammaPercent"), "-8");
  // A second variable reads the value back with a different default, so -8 can only have come from
  // the file.
  TRegistryInteger again("GammaPercent", 0);
  EXPECT_EQ(again.Value(), -8);
}

struct StoredCase {
  const char* what;
  // A QVariant lets a case store a number, a text or a list, which are the forms a settings file
  // can hand back.
  QVariant stored;
  bool boolean;        // a TRegistryBoolean, else a TRegistryInteger
  int defaultValue;
  // For a boolean this is 0 or 1 and is compared as a truth value.
  int expectedValue;   // what the variable reads
  const char* written; // what it leaves at destruction
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a case by its description
// instead of its raw bytes.
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.what; }

class StoredValues : public RegistryVariables, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, AreReadWhenTheyAre32BitNumbersAndReplacedOtherwise) {
  const StoredCase& c = GetParam();
  Store("Setting", c.stored);
  if (c.boolean) {
    TRegistryBoolean variable("Setting", c.defaultValue != 0);
    EXPECT_EQ(variable.Value(), c.expectedValue != 0);
  } else {
    TRegistryInteger variable("Setting", c.defaultValue);
    EXPECT_EQ(variable.Value(), c.expectedValue);
  }
  // Also checked when the stored value was unusable: the default that took its place is written
  // back, so "12abc" becomes "7".
  EXPECT_EQ(StoredText("Setting"), c.written);
}

// The number range is tested at its edges: -2147483648 is still read, while 2147483648 is one too
// many and gives the default 7. The lowest value is written as -2147483647 - 1 because 2147483648
// on its own does not fit a 32-bit int. For booleans, a number other than zero reads as true and
// is written back as 1, so a stored 2 turns into 1, while the word "true" is no number and gives
// the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValues,
    ::testing::Values(StoredCase{"number", 123, false, 7, 123, "123"},
                      StoredCase{"negative", -8, false, 7, -8, "-8"},
                      StoredCase{"lowest", "-2147483648", false, 7, -2147483647 - 1, "-2147483648"},
                      StoredCase{"text", "abc", false, 7, 7, "7"},
                      StoredCase{"number then text", "12abc", false, 7, 7, "7"},
                      StoredCase{"empty text", "", false, 7, 7, "7"},
                      StoredCase{"fraction", "1.5", false, 7, 7, "7"},
                      StoredCase{"beyond 32 bits", "2147483648", false, 7, 7, "7"},
                      StoredCase{"string list", QStringList{"3", "4"}, false, 7, 7, "7"},
                      StoredCase{"boolean two", 2, true, 0, 1, "1"},
                      StoredCase{"boolean minus one", -1, true, 0, 1, "1"},
                      StoredCase{"boolean zero", 0, true, 1, 0, "0"},
                      StoredCase{"boolean as word", "true", true, 0, 0, "0"},
                      StoredCase{"boolean string list", QStringList{"1", "1"}, true, 1, 1, "1"}),
    [](const ::testing::TestParamInfo<StoredCase>& info) {
      // Test names may hold only letters, digits and underscores, so "beyond 32 bits" becomes
      // "beyond_32_bits". The descriptions must still differ after this, because names have to be
      // unique within the suite. The cast keeps isalnum away from negative values, for which it is
      // undefined.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(RegistryVariables, DeletePendingLeavesNoValueAndKeepsTheOthers) {
  Store("Stale", 5);
  {
    TRegistryInteger kept("Kept", 1);
    TRegistryInteger stale("Stale", 0);
    // Turns the write at destruction into a removal for this variable alone; the other one still
    // writes its default.
    stale.SetDeletePending(true);
  }
  EXPECT_EQ(StoredText("Stale"), std::nullopt);
  EXPECT_EQ(StoredText("Kept"), "1");
}

TEST_F(RegistryVariables, OfTwoVariablesWithOneNameTheLastDestroyedWins) {
  // Runs both orders of destruction. With false, first goes and then second, which leaves 2; with
  // true, second is destroyed early and first writes last, which leaves 1.
  for (const bool firstOutlivesSecond : {false, true}) {
    Store("Shared", 5);
    auto first = std::make_unique<TRegistryInteger>("Shared", 0);
    auto second = std::make_unique<TRegistryInteger>("Shared", 0);
    // Both variables read the stored 5 for themselves and do not share a value, so a later change
    // to one is not seen by the other.
    EXPECT_EQ(first->Value(), 5);
    EXPECT_EQ(second->Value(), 5);
    first->SetValue(1);
    second->SetValue(2);
    if (firstOutlivesSecond) second.reset();
    first.reset();
    // Does nothing when second was already destroyed above, as resetting an empty pointer has no
    // effect.
    second.reset();
    EXPECT_EQ(StoredText("Shared"), firstOutlivesSecond ? "1" : "2");
  }
}

TEST_F(RegistryVariables, ReadsOnlyTheProgramsOwnKey) {
  // Values for the whole organisation or the whole machine are not this program's.
  Store("HistoMin", 11, "user/Quillmark.conf");
  // QSettings by default falls back to organisation-wide and system-wide files when a key is
  // missing from the program's own. Getting the default 5 below shows that this fallback is not in
  // effect.
  Store("HistoMin", 12, "system/Quillmark/Orbicast.conf");
  Store("HistoMin", 13, "user/Quillmark/Trimerge.conf");
  TRegistryInteger histoMin("HistoMin", 5);
  EXPECT_EQ(histoMin.Value(), 5);
}

TEST_F(RegistryVariables, KeyThatCannotBeWrittenYieldsNoStoredValues) {
  Store("HistoMin", 11);
  QFile::setPermissions(FilePath(kOrbicastFile), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  // Some users, such as root, can write despite the permission bits. The condition under test
  // cannot be produced for them, so the test is skipped.
  if (QFile(FilePath(kOrbicastFile)).open(QFile::ReadWrite)) GTEST_SKIP() << "permissions do not bind this user";
  TRegistryInteger histoMin("HistoMin", 5);
  // The file is still readable and holds 11, but a key that cannot be written is not read either.
  EXPECT_EQ(histoMin.Value(), 5);
}

struct ProfileCase {
  const char* executable;
  const char* folder;
  TRootKey root;
  const char* program;
};

void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.executable; }

class ProfileRule : public RegistryVariables, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileRule, FollowsTheExecutablesFileName) {
  const ProfileCase& c = GetParam();
  // Sets the profile for the whole process, which the calls to Profile and ProfilePath below then
  // report.
  kel::InitialiseProfile(c.executable);
  EXPECT_EQ(kel::Profile().folder, c.folder);
  EXPECT_EQ(kel::Profile().rootKey, c.root);
  EXPECT_EQ(kel::Profile().programName, c.program);
  EXPECT_EQ(kel::ProfilePath(), std::string("/Software/") + c.folder + "/" + c.program);
}

// The program's name is the file name without its last extension, so Copy.of.Orbicast becomes
// Copy.of, and dots in a folder name do not matter. The special name is compared as a whole and
// without regard to case: FenWorth.EXE matches, while fenworth2, myfenworth and a folder called
// fenworth do not. The case as typed is kept in the program name, and backslashes separate folders
// too.
INSTANTIATE_TEST_SUITE_P(
    Executables, ProfileRule,
    ::testing::Values(ProfileCase{"/usr/bin/Orbicast", "Quillmark", TRootKey::CurrentUser, "Orbicast"},
                      ProfileCase{"/usr/bin/Trimerge.bin", "Quillmark", TRootKey::CurrentUser, "Trimerge"},
                      ProfileCase{"/opt/x.y/Copy.of.Orbicast", "Quillmark", TRootKey::CurrentUser, "Copy.of"},
                      ProfileCase{"/usr/bin/fenworth", "Bramblecote", TRootKey::LocalMachine, "fenworth"},
                      ProfileCase{"/usr/bin/Fenworth", "Bramblecote", TRootKey::LocalMachine, "Fenworth"},
                      ProfileCase{"/opt/fenworth.exe", "Bramblecote", TRootKey::LocalMachine, "fenworth"},
                      ProfileCase{"/opt/FenWorth.EXE", "Bramblecote", TRootKey::LocalMachine, "FenWorth"},
                      ProfileCase{"C:\\Tools\\fenWORTH.Exe", "Bramblecote", TRootKey::LocalMachine, "fenWORTH"},
                      ProfileCase{"/fenworth/Orbicast", "Quillmark", TRootKey::CurrentUser, "Orbicast"},
                      ProfileCase{"/opt/fenworth2", "Quillmark", TRootKey::CurrentUser, "fenworth2"},
                      ProfileCase{"/opt/myfenworth.exe", "Quillmark", TRootKey::CurrentUser, "myfenworth"}));

TEST_F(RegistryVariables, FenworthKeepsItsValuesMachineWide) {
  kel::InitialiseProfile("/usr/local/bin/Fenworth.exe");
  { TRegistryInteger size("Size", 3); }
  // The LocalMachine root leads to the system folder, and the check after this makes sure that no
  // copy lands in the user's folder.
  EXPECT_EQ(StoredText("Size", "system/Bramblecote/Fenworth.conf"), "3");
  EXPECT_FALSE(QFile::exists(FilePath("user/Bramblecote/Fenworth.conf")));
}

// A settings file of `size` bytes that stores Setting=5.
std::string SettingsText(std::size_t size) {
  const std::string head = "[General]\nSetting=5\nPad=";
  // Pads the text to the exact size. The head takes 24 bytes and the newline one, so a size of 100
  // gets 75 filler characters. The size must be at least 25, because the unsigned subtraction
  // would wrap round below that.
  return head + std::string(size - head.size() - 1, 'x') + "\n";
}

// One byte over the limit, the smallest file that has to be refused. The makers return true to fit
// the table's function type, where false means the file cannot be made here.
bool BigFile(const std::string& path) {
  WriteFile(path, SettingsText(kel::kMaxSettingsFileBytes + 1));
  return true;
}

// Exactly at the limit, which still counts as an ordinary file.
bool FileOfTheLimit(const std::string& path) {
  WriteFile(path, SettingsText(kel::kMaxSettingsFileBytes));
  return true;
}

bool LinkToSmallFile(const std::string& path) {
  // The real file lies beside the link, so the link's target is a regular file of 100 bytes.
  WriteFile(path + ".real", SettingsText(100));
  LinkTo(path + ".real", path);
  return true;
}

// Named pipes and the lock file (Qt waits for a lock without end) are left to
// the start-up tests, which run each start in a process of its own: here a
// fault would hang the test.
TEST_F(RegistryVariables, KeyFilesThatAreNoPlainSmallFilesAreNeitherReadNorWritten) {
  const struct {
    const char* what;
    const char* file;  // the key's file made special
    std::function<bool(const std::string& path)> make;  // false: cannot be made here
    const char* refusal;  // nullptr: an ordinary file, used as always
  } cases[] = {
      {"a folder", kOrbicastFile, MakeFolder, "is a folder"},
      {"a null device through a link", kOrbicastFile, MakeNullDeviceLink, "links to a device"},
      {"a file over 1 MiB", kOrbicastFile, BigFile, "is a file larger than 1 MiB"},
      {"the folder-wide file as a folder", "user/Quillmark.conf", MakeFolder, "is a folder"},
      {"the machine's file over 1 MiB", "system/Quillmark/Orbicast.conf", BigFile, "is a file larger than 1 MiB"},
      {"a link to a small file", kOrbicastFile, LinkToSmallFile, nullptr},
      {"a file of exactly 1 MiB", kOrbicastFile, FileOfTheLimit, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The decision about the files is kept for a run, so each case needs fresh settings. The
    // notices are emptied too, as the list lasts for the whole test.
    UseFreshSettings();
    notices.clear();
    const std::string path = PathOf(c.file);
    if (!c.make(path)) {
      std::cout << "Not tried, cannot be made here: " << c.what << "\n";
      continue;
    }
    // Taken after the special file is made and before a variable exists, so a difference later can
    // only come from the variables.
    const std::string before = FileTreeSnapshot(FilePath("").toStdString());
    {
      TRegistryInteger setting("Setting", 7);
      TRegistryBoolean flag("Flag", true);
      // 5 is what the accepted files store, and 7 is the default that must be used when a file is
      // refused.
      EXPECT_EQ(setting.Value(), c.refusal ? 7 : 5);
    }
    if (!c.refusal) {
      EXPECT_EQ(notices, std::vector<std::string>{});
      // Shows that an accepted file is written as well as read, since Flag was not in it before.
      EXPECT_EQ(StoredText("Flag"), "1");
      continue;
    }
    // Two variables were created, but exactly one notice is expected: it is given once for the run
    // and not for each variable.
    EXPECT_EQ(notices, std::vector<std::string>{path + " " + c.refusal +
                                                "; settings start from their defaults and are not stored this run."});
    EXPECT_EQ(FileTreeSnapshot(FilePath("").toStdString()), before) << "nothing made, changed or replaced";
  }
}

TEST_F(RegistryVariables, ARunKeepsItsFirstDecisionAboutTheKeysFiles) {
  const std::string path = PathOf(kOrbicastFile);
  MakeFolder(path);
  // The first variable settles the decision for the run while a folder still stands in the file's
  // place.
  auto early = std::make_unique<TRegistryInteger>("Setting", 7);
  std::filesystem::remove(path);
  WriteFile(path, SettingsText(100));
  {
    TRegistryInteger late("Setting", 7);
    EXPECT_EQ(late.Value(), 7) << "a file put right during the run is not read";
  }
  // The destructor must hold to the refusal too, although by now the path is a file that could be
  // written.
  early.reset();
  EXPECT_EQ(ReadWholeFile(path), SettingsText(100)) << "nor written";
  EXPECT_EQ(notices.size(), 1u);

  // Initialising the profile again starts a new run within the same process, so the files are
  // looked at afresh.
  kel::InitialiseProfile("/opt/quillmark/bin/Orbicast");
  TRegistryInteger next("Setting", 7);
  EXPECT_EQ(next.Value(), 5) << "the next run decides anew";
  // Still one notice: the file is in order now, so the new run has nothing to report.
  EXPECT_EQ(notices.size(), 1u);
}

// A window that reports figures set by the test and records what is applied.
class FakeWindow : public kel::TPlacedWindow {
 public:
  TFormFigures figures;
  std::vector<std::string> applied;

  TFormFigures CurrentFigures() const override { return figures; }
  void ApplyWindowState(std::uint8_t state) override { Record("state", state); }
  void ApplyLeft(std::int32_t left) override { Record("left", left); }
  void ApplyTop(std::int32_t top) override { Record("top", top); }
  void ApplyClientWidth(std::int32_t width) override { Record("clientWidth", width); }
  void ApplyClientHeight(std::int32_t height) override { Record("clientHeight", height); }

 private:
  // Keeps the calls in order as text, such as "left -1200", so one comparison covers which figures
  // were applied, their values and their sequence. Taking an int makes the 8-bit state print as a
  // number and not as a character.
  void Record(const char* what, int value) { applied.push_back(std::string(what) + " " + std::to_string(value)); }
};

// The order is state, left, top, width, height, client width, client height. Outer and client
// sizes differ, so mixing them up would show in the results.
constexpr TFormFigures kDesigned{0, 10, 20, 300, 200, 290, 170};

class FormInfo : public RegistryVariables, public ::testing::WithParamInterface<std::string> {};

TEST_P(FormInfo, StoresTheFiguresOfDestructionUnderPrefixedNames) {
  const std::string subName = GetParam();
  // The separator is added only when there is a sub-name; without one the names stand directly in
  // the program's own key.
  const QString prefix = subName.empty() ? QString() : QString::fromStdString(subName) + "/";
  FakeWindow window;
  window.figures = kDesigned;
  {
    TRegistryFormInfo info(window, subName);
    // The window changes after the variable is constructed, and the new figures are the ones
    // expected in the file. They are read from the window again at destruction, so the window has
    // to outlive the info object.
    window.figures = TFormFigures{2, -8, -30, 1920, 1050, 1900, 1000};
  }
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"FormState", "2"},    {"FormLeft", "-8"},          {"FormTop", "-30"},           {"FormWidth", "1920"},
      {"FormHeight", "1050"}, {"FormClientWidth", "1900"}, {"FormClientHeight", "1000"}};
  for (const auto& [name, text] : expected) EXPECT_EQ(StoredText(prefix + name), text) << name;
}

INSTANTIATE_TEST_SUITE_P(SubNames, FormInfo, ::testing::Values(std::string(), std::string("Setup")));

TEST_F(RegistryVariables, FormInfoSubNamesKeepPlacementsApart) {
  Store("FormLeft", 111);
  Store("Setup/FormLeft", 222);
  FakeWindow window;
  window.figures = kDesigned;
  TRegistryFormInfo main(window);
  TRegistryFormInfo setup(window, "Setup");
  main.GetSavedLocationOnly();
  setup.GetSavedLocationOnly();
  // Only FormLeft was stored, so the top falls back to the 20 the window had at construction. Both
  // objects use the same window, which is why their calls appear in one list.
  EXPECT_EQ(window.applied, (std::vector<std::string>{"left 111", "top 20", "left 222", "top 20"}));
}

struct RestoreCase {
  const char* what;
  // A pointer to the method under test, so that one test body can run all three ways of restoring.
  void (TRegistryFormInfo::*restore)();
  std::vector<std::string> applied;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.what; }

class FormInfoRestore : public RegistryVariables, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(FormInfoRestore, AppliesTheStoredFiguresItNames) {
  // The state's high bits are not a window state; only the low 8 bits count.
  const std::vector<std::pair<const char*, int>> stored = {
      {"FormState", 0x102}, {"FormLeft", -1200}, {"FormTop", 40},           {"FormWidth", 640},
      {"FormHeight", 480},  {"FormClientWidth", 600}, {"FormClientHeight", 400}};
  for (const auto& [name, value] : stored) Store(name, value);
  FakeWindow window;
  window.figures = kDesigned;
  TRegistryFormInfo info(window);
  // 0x102 is 258, and its low 8 bits are 2.
  EXPECT_EQ(info.WindowState(), 2);
  (info.*GetParam().restore)();
  EXPECT_EQ(window.applied, GetParam().applied);
}

// A full restore applies the state first, then the location and then the client size. The stored
// outer size of 640 by 480 is not applied; the client figures 600 and 400 are.
INSTANTIATE_TEST_SUITE_P(
    Methods, FormInfoRestore,
    ::testing::Values(RestoreCase{"Position", &TRegistryFormInfo::GetSavedPosition,
                                  {"state 2", "left -1200", "top 40", "clientWidth 600", "clientHeight 400"}},
                      RestoreCase{"LocationOnly", &TRegistryFormInfo::GetSavedLocationOnly, {"left -1200", "top 40"}},
                      RestoreCase{"SizeOnly", &TRegistryFormInfo::GetSavedSizeOnly,
                                  {"clientWidth 600", "clientHeight 400"}}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.what); });

TEST_F(RegistryVariables, FormInfoOnFirstRunReappliesTheDesignedFigures) {
  FakeWindow window;
  window.figures = kDesigned;
  TRegistryFormInfo info(window);
  // The defaults were taken when info was constructed, so this change must not reach the figures
  // applied below.
  window.figures = TFormFigures{1, 0, 0, 1, 1, 1, 1};  // moved before the restore
  info.GetSavedPosition();
  EXPECT_EQ(window.applied,
            (std::vector<std::string>{"state 0", "left 10", "top 20", "clientWidth 290", "clientHeight 170"}));
}

TEST_F(RegistryVariables, FormInfoFlushWritesAtOnce) {
  FakeWindow window;
  window.figures = kDesigned;
  TRegistryFormInfo info(window);
  window.figures.left = 77;
  // Reads the window's figures at this moment, so the 77 set after construction is stored while
  // info is still alive.
  info.Flush();
  EXPECT_EQ(StoredText("FormLeft"), "77");
  // Figures that did not change are written as well.
  EXPECT_EQ(StoredText("FormClientHeight"), "170");
}

}  // namespace
