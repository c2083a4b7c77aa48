// Both windows start over a settings file that is garbage, too long to be
// sensible, of the wrong shape, or no plain small file (a named pipe, a
// device, a folder, over 1 MiB): every setting takes its default, no message
// but the programs' own is shown, and at exit the settings are stored again,
// or, for a file that is no plain small file, left alone after one notice.
#include "StartupPrograms.h"

#include "BoundedRun.h"
#include "QtTestApplication.h"
#include "SpecialFiles.h"
#include "TestFolder.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

namespace {

std::string Garbage(std::size_t size) {
  std::mt19937 random(2024);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

struct TBrokenSettings {
  const char* what;
  std::string content;  // empty with folder: a folder in the file's place
  bool folder = false;
  bool left = false;  // no plain small file: neither read nor written, and said so once a start
};

std::vector<TBrokenSettings> BrokenSettings() {
  const std::string wrongTypes = "[General]\nHistoMin=abc\nGammaPercent=99999999999\nBeepWhenDone=\xff\xfe\nJunk=";
  return {
      {"binary garbage", Garbage(4096)},
      // Room left for the values that the exit adds, so that the next start reads it again.
      {"a line of nearly 1 MiB and values of the wrong type", wrongTypes + std::string((1 << 20) - (64 << 10), 'x')},
      {"a 2 MB line and values of the wrong type", wrongTypes + std::string(2 << 20, 'x'), false, true},
      {"only another section", "[Other]\nHistoMin=7\nGammaPercent=60\n"},
      {"an empty file", ""},
      {"a folder in its place", "", true, true},
  };
}

// Settings files that are no plain small files, for starts in processes of
// their own: a start or an exit that opened a named pipe would wait for a
// writer for good, and is stopped at the time limit.
struct TSpecialSettings {
  const char* what;
  const char* suffix;  // added to the settings file's name: the file made special
  std::function<bool(const std::string& path)> make;  // false: cannot be made here
  const char* refusal;  // how the notice names it
};

bool BigSettings(const std::string& path) {
  // Values that differ from the defaults, should a fault read them.
  WriteFile(path, "[General]\nBeepWhenDone=1\nGammaPercent=150\nJunk=" + std::string(1 << 20, 'x') + "\n");
  return true;
}

bool LinkToPipe(const std::string& path) {
  if (!MakePipe(path + ".pipe")) return false;
  LinkTo(path + ".pipe", path);
  return true;
}

std::vector<TSpecialSettings> SpecialSettings() {
  return {
      {"a named pipe", "", MakePipe, "is a named pipe"},
      {"a null device through a link", "", MakeNullDeviceLink, "links to a device"},
      {"a folder", "", MakeFolder, "is a folder"},
      {"a file over 1 MiB", "", BigSettings, "is a file larger than 1 MiB"},
      {"a link to a named pipe", "", LinkToPipe, "links to a named pipe"},
      {"a named pipe in the lock file's place", ".lock", MakePipe, "is a named pipe"},
  };
}

#ifdef QUILLMARK_SANITIZED
const TRunLimits kOwnProcessLimits{60, 0};  // a sanitizer reserves terabytes of address space
#else
const TRunLimits kOwnProcessLimits{20, std::uint64_t(4) << 30};
#endif

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string WithoutFirst(std::string text, const std::string& part) {
  const auto at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
  return text;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    program.WriteText("Orbicast.ini", "[Crop]\nHarbour=7800,6400,10979,10979\n");
    kel::SetSettingsNotice([this](const std::string& text) { notices.push_back(text); });
  }
  void TearDown() override { kel::SetSettingsNotice(nullptr); }

  TProgram Orbicast() const { return OrbicastProgram(program.path()); }
  TProgram Trimerge() const { return TrimergeProgram(); }

  // A start and an exit over the settings folder `folder`; returns what the
  // settings read at start, and the messages shown while starting.
  std::string StartAndExit(const TProgram& program, const TestFolder& folder, QStringList& messages, bool change) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder.path()));
    const auto window = program.start(messages);
    const std::string settings = program.settings(*window);
    if (change) program.change(*window);
    return settings;
  }

  void CheckProgram(const TProgram& program) {
    const TestFolder clean;
    QStringList defaultMessages, changedMessages;
    const std::string defaults = StartAndExit(program, clean, defaultMessages, true);
    const std::string changed = StartAndExit(program, clean, changedMessages, false);
    ASSERT_NE(changed, defaults) << "the change must show after a restart";

    for (const TBrokenSettings& broken : BrokenSettings()) {
      SCOPED_TRACE(std::string(program.name) + ", settings file " + broken.what);
      const TestFolder folder;
      const std::string file = folder / ("Quillmark/" + std::string(program.name) + ".conf");
      std::filesystem::create_directories(folder / "Quillmark");
      if (broken.folder) std::filesystem::create_directory(file);
      else folder.WriteText("Quillmark/" + std::string(program.name) + ".conf", broken.content);
      const std::string before = FileTreeSnapshot(folder / "Quillmark");

      notices.clear();
      QStringList messages;
      EXPECT_EQ(StartAndExit(program, folder, messages, true), defaults);
      EXPECT_EQ(messages, defaultMessages);
      messages.clear();
      EXPECT_EQ(StartAndExit(program, folder, messages, false), broken.left ? defaults : changed)
          << "stored again at exit, or left alone";
      EXPECT_EQ(messages, defaultMessages);
      EXPECT_EQ(notices.size(), broken.left ? 2u : 0u) << "said once a start, and only when left alone";
      EXPECT_EQ(std::filesystem::is_directory(file), broken.folder);
      if (broken.left) {
        EXPECT_EQ(FileTreeSnapshot(folder / "Quillmark"), before);
      }
    }
  }

  // One start and exit of the window `name` over the settings folder
  // `settings`, in a process of its own.
  TRunResult StartInOwnProcess(const std::string& name, const TestFolder& settings) const {
    return RunBounded({START_AND_EXIT, name, settings.path(), program.path()}, kOwnProcessLimits,
                      outputs / "output.txt");
  }

  void CheckProgramInOwnProcess(const std::string& name) {
    const TestFolder clean;
    const TRunResult plain = StartInOwnProcess(name, clean);
    ASSERT_TRUE(plain.Exited(0)) << plain.Output;
    ASSERT_TRUE(std::filesystem::exists(clean / ("Quillmark/" + name + ".conf"))) << "the exit stores the settings";

    for (const TSpecialSettings& special : SpecialSettings()) {
      SCOPED_TRACE(name + ", settings file " + special.what);
      const TestFolder folder;
      const std::string path = folder / ("Quillmark/" + name + ".conf" + special.suffix);
      if (!special.make(path)) {
        std::cout << "Not tried, cannot be made here: " << special.what << "\n";
        continue;
      }
      const std::string before = FileTreeSnapshot(folder / "Quillmark");
      const TRunResult run = StartInOwnProcess(name, folder);
      EXPECT_TRUE(run.Exited(0)) << (run.TimedOut ? "stopped at the time limit\n" : "") << run.Output;
      const std::string notice =
          path + " " + special.refusal + "; settings start from their defaults and are not stored this run.\n";
      EXPECT_EQ(Occurrences(run.Output, "not stored this run"), 1u) << run.Output;
      EXPECT_EQ(WithoutFirst(run.Output, notice), plain.Output) << "the defaults, and no message but the programs' own";
      EXPECT_EQ(FileTreeSnapshot(folder / "Quillmark"), before) << "nothing made, changed or replaced";
    }
  }

  TestFolder program;
  TestFolder outputs;
  std::vector<std::string> notices;
};

}  // namespace

TEST_F(Startup, OrbicastSurvivesBrokenSettings) { CheckProgram(Orbicast()); }

TEST_F(Startup, TrimergeSurvivesBrokenSettings) { CheckProgram(Trimerge()); }

TEST_F(Startup, OrbicastLeavesSettingsFilesThatAreNoPlainFilesAlone) { CheckProgramInOwnProcess("Orbicast"); }

TEST_F(Startup, TrimergeLeavesSettingsFilesThatAreNoPlainFilesAlone) { CheckProgramInOwnProcess("Trimerge"); }

// Orbicast's open dialog keeps its history in Qt's own settings file,
// QtProject.conf beside the program's folder of settings, read when the
// window is made and written when it closes. One that is no plain small
// file is left alone as the program's own are: the window starts and closes.
TEST_F(Startup, OrbicastLeavesQtsOwnSettingsFileAloneWhenItIsNoPlainFile) {
  const TestFolder clean;
  const TRunResult plain = StartInOwnProcess("Orbicast", clean);
  ASSERT_TRUE(plain.Exited(0)) << plain.Output;
  ASSERT_EQ(Occurrences(plain.Output, "QtProject.conf"), 0u) << plain.Output;
  for (const TSpecialSettings& special : SpecialSettings()) {
    SCOPED_TRACE(std::string("QtProject.conf") + special.suffix + ": " + special.what);
    const TestFolder folder;
    const std::string path = folder / (std::string("QtProject.conf") + special.suffix);
    if (!special.make(path)) {
      std::cout << "Not tried, cannot be made here: " << special.what << "\n";
      continue;
    }
    const std::string before = DescribeEntry(path);
    const TRunResult run = StartInOwnProcess("Orbicast", folder);
    EXPECT_TRUE(run.Exited(0)) << (run.TimedOut ? "stopped at the time limit\n" : "") << run.Output;
    EXPECT_EQ(Occurrences(run.Output, path + " " + special.refusal + ";"), 1u) << "said once\n" << run.Output;
    EXPECT_EQ(DescribeEntry(path), before) << "left as it was";
  }
}

// The presets file read at start-up: garbage, a line longer than the reader
// takes, or no [Crop] section give the programs' own message and nothing else,
// also over a broken settings file.
TEST_F(Startup, OrbicastSurvivesBrokenPresetsFiles) {
  const struct {
    const char* what;
    std::string presets;
  } cases[] = {
      {"binary garbage", Garbage(64 * 1024)},
      {"a 2 MB line", "[Crop]\nHarbour=" + std::string(2 << 20, '7') + "\n"},
      {"no [Crop] section", "[Other]\nHarbour=7800,6400,10979,10979\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    program.WriteText("Orbicast.ini", c.presets);
    const TestFolder folder;
    std::filesystem::create_directories(folder / "Quillmark");
    folder.WriteText("Quillmark/Orbicast.conf", Garbage(4096));
    QStringList messages;
    const std::string settings = StartAndExit(Orbicast(), folder, messages, false);
    EXPECT_EQ(messages, QStringList{QString::fromStdString(program / "Orbicast.ini") +
                                    " not found, or has no [Crop] section values."});
    EXPECT_EQ(settings, "0,0,10980,10980 0.5 99.9 1.4 1 000");
  }
}
