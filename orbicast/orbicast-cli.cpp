// orbicast-cli: Orbicast's conversion without a window, for servers and scripts.
#include "CommandLineOptions.h"
#include "CropPresets.h"
#include "EventLog.h"
#include "OrbicastProcessor.h"
#include "SavedSettings.h"
#include "kelPaths.h"
#include "kelRegistryVariables.h"

#include "kelImageFile.h"
#include "kelLargePages.h"

#include <clocale>
#include <iostream>
#include <unistd.h>

namespace {

// Prints the stage texts, the save messages, the statistics line and every
// message; the rest of what a window shows has no place on a console.
class TConsoleView : public orbicast::TOrbicastView {
 public:
  explicit TConsoleView(bool quiet) : FQuiet(quiet) {}
  void SetLabelInfo(const std::string& text) override { Progress(text); }
  void SetLabelInfo2(const std::string& text) override { Progress(text); }
  void SetLabelInfo2Hint(const std::string& text) override { Progress(text); }
  void SetLabelInfo3(const std::string&) override {}
  void SetCaption(const std::string&) override {}
  void RepaintWindow() override {}
  void SetButtonsEnabled(bool) override {}
  void ShowBusyCursor() override {}
  void RestoreCursor() override {}
  void ShowMessage(const std::string& text) override { std::cout << text << std::endl; }
  void Beep() override {}
  void PictureChanged(const orbicast::TPicture&) override {}
  void ShowPicture(const orbicast::TPicture&) override {}
  void CentreImage() override {}
  void FocusCloseButton() override {}

 private:
  void Progress(const std::string& text) {
    if (!FQuiet && !text.empty()) std::cout << text << std::endl;
  }
  bool FQuiet;
};

// What Orbicast converts, told by the file's content as ProcessFile tells it.
bool IsConvertibleKind(const std::string& path) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  return format == FIF_JP2 || format == FIF_PNG || format == FIF_TIFF;
}

std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? kel::FolderOf(std::string(buffer, static_cast<size_t>(length))) : std::string("./");
}

// The crop preset `name` from Orbicast's presets file, as picking it in the
// setup dialog would apply it.
void ApplyPreset(const std::string& name, const std::string& programPath, orbicast::TSettingValues& values) {
  const std::string path = orbicast::CropPresetsPath(programPath);
  const orbicast::TCropList presets = orbicast::LoadCropPresets(path);
  if (presets.Empty()) throw std::invalid_argument(orbicast::NoPresetsMessage(path));
  if (!presets.ValueOf(name)) throw std::invalid_argument("no crop preset named \"" + name + "\" in " + path);
  orbicast::TSettingValuesCropPositions positions(values);
  values.PresetName = orbicast::PickCropPreset(name, presets, positions);
}

}  // namespace

int main(int argc, char** argv) {
  kel::RestartWithLargePages(argv);
  std::setlocale(LC_ALL, "");
  kel::QuietImageLibraries();
  orbicast::TCommandLine commandLine;
  try {
    commandLine = orbicast::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "orbicast-cli: " << error.what() << "\n\n" << orbicast::kOrbicastCliUsage;
    return 2;
  }
  if (commandLine.help) {
    std::cout << orbicast::kOrbicastCliUsage;
    return 0;
  }
  // Orbicast's own settings key and presets file, as if this were Orbicast
  // in the same folder.
  kel::InitialiseProfile(ProgramFolder() + "Orbicast");
  orbicast::TPlainConversionSettings settings(commandLine.saved ? orbicast::ReadSavedSettings()
                                                                : orbicast::TSettingValues{});
  if (commandLine.preset) {
    try {
      ApplyPreset(*commandLine.preset, ProgramFolder() + "Orbicast", settings.Values);
    } catch (const std::invalid_argument& error) {
      std::cerr << "orbicast-cli: " << error.what() << "\n";
      return 2;
    }
  }
  orbicast::ApplyCommandLine(commandLine, settings.Values);

  TConsoleView view(commandLine.quiet);
  orbicast::TEventLog log;
  if (commandLine.logFile) log.SetupFile(*commandLine.logFile);
  orbicast::TOrbicastProcessor processor(view, settings, log);
  bool allSaved = true;
  for (const auto& file : commandLine.files) {
    try {
      if (!kel::FileExists(file)) {
        std::cout << "No such file: " << file << std::endl;
        allSaved = false;
      } else if (!processor.ProcessFile(file)) {
        allSaved = false;
        if (!IsConvertibleKind(file)) std::cout << "Not a JPEG 2000, PNG or TIFF file, nothing converted: " << file << std::endl;
      }
    } catch (const std::exception& error) {
      std::cout << error.what() << std::endl;
      allSaved = false;
    }
  }
  return allSaved ? 0 : 1;
}
