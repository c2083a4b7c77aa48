// Both windows start over a settings file that is garbage, too long to be
// sensible, of the wrong shape, or a folder: every setting takes its default,
// no message but the programs' own is shown, and at exit the settings are
// stored again (or, where they cannot be, dropped without a word).
#include "Orbicastform.h"
#include "OrbicastSetupForm.h"
#include "Trimergeform.h"

#include "QtTestApplication.h"
#include "TestFolder.h"
#include "kelCheckBox.h"
#include "kelRadioGroup.h"
#include "kelRegistryVariables.h"
#include "kelUpDown.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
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
};

std::vector<TBrokenSettings> BrokenSettings() {
  return {
      {"binary garbage", Garbage(4096)},
      {"a 2 MB line and values of the wrong type",
       "[General]\nHistoMin=abc\nGammaPercent=99999999999\nBeepWhenDone=\xff\xfe\nJunk=" + std::string(2 << 20, 'x')},
      {"only another section", "[Other]\nHistoMin=7\nGammaPercent=60\n"},
      {"an empty file", ""},
      {"a folder in its place", "", true},
  };
}

// What one program needs of a settings test: its window, what its settings
// read now, and one setting to change and find again after a restart.
struct TProgram {
  const char* name;  // the settings file's name
  std::function<std::shared_ptr<QWidget>(QStringList& messages)> start;
  std::function<std::string(QWidget&)> settings;
  std::function<void(QWidget&)> change;
};

std::string OrbicastSettings(QWidget& window) {
  const TFormSetup& setup = *static_cast<TFormOrbicast&>(window).FormSetup;
  const orbicast::TCropRegion crop = setup.CropRegion();
  std::ostringstream text;
  text << crop.Left << "," << crop.Top << "," << crop.Right << "," << crop.Bottom << " " << setup.HistLowPercent()
       << " " << setup.HistHighPercent() << " " << setup.Gamma() << " " << setup.JPEGSaveQuality() << " "
       << setup.PresetNameInSavedFileName() << setup.DelayDisplay() << setup.LogEvents();
  return text.str();
}

std::string TrimergeSettings(QWidget& window) {
  const auto& form = static_cast<TFormTrimerge&>(window);
  return std::to_string(form.RadioGroupSaveFormat->ItemIndex()) + " " +
         std::to_string(form.CheckBoxBeepWhenDone->isChecked());
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    program.WriteText("Orbicast.ini", "[Crop]\nHarbour=7800,6400,10979,10979\n");
  }

  TProgram Orbicast() {
    return {"Orbicast",
            [this](QStringList& messages) {
              kel::InitialiseProfile(program / "Orbicast");
              auto form = std::make_shared<TFormOrbicast>(QStringList{}, program / "Orbicast",
                                                          [&messages](const QString& text) { messages << text; });
              form->show();
              return form;
            },
            OrbicastSettings,
            [](QWidget& window) { static_cast<TFormOrbicast&>(window).FormSetup->UpDownGammaPercent->SetPosition(150); }};
  }

  TProgram Trimerge() {
    return {"Trimerge",
            [](QStringList& messages) {
              kel::InitialiseProfile(program_path_of_trimerge());
              auto form = std::make_shared<TFormTrimerge>(QStringList{});
              form->SetMessageSink([&messages](const QString& text) { messages << text; });
              form->show();
              return form;
            },
            TrimergeSettings,
            [](QWidget& window) {
              auto& box = *static_cast<TFormTrimerge&>(window).CheckBoxBeepWhenDone;
              box.setChecked(!box.isChecked());
            }};
  }

  static std::string program_path_of_trimerge() { return "/opt/quillmark/Trimerge"; }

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

      QStringList messages;
      EXPECT_EQ(StartAndExit(program, folder, messages, true), defaults);
      EXPECT_EQ(messages, defaultMessages);
      messages.clear();
      EXPECT_EQ(StartAndExit(program, folder, messages, false), broken.folder ? defaults : changed)
          << "stored again at exit, or dropped where it cannot be";
      EXPECT_EQ(messages, defaultMessages);
      EXPECT_EQ(std::filesystem::is_directory(file), broken.folder);
    }
  }

  TestFolder program;
};

}  // namespace

TEST_F(Startup, OrbicastSurvivesBrokenSettings) { CheckProgram(Orbicast()); }

TEST_F(Startup, TrimergeSurvivesBrokenSettings) { CheckProgram(Trimerge()); }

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
