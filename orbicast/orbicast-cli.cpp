// orbicast-cli: Orbicast's conversion without a window, for servers and scripts.
#include "CommandLineOptions.h"
#include "CropPresets.h"
#include "EventLog.h"
#include "OrbicastProcessor.h"
#include "SavedSettings.h"
#include "core/BatchCommand.h"
#include "core/Paths.h"
#include "geo/SideFiles.h"
#include "settings/kelRegistryVariables.h"

#include "image/ImageFile.h"

#include <clocale>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace {

// What a window shows in its status lines goes to standard output as
// progress; what it shows in message boxes (warnings such as the crop
// message) and its failure texts go to standard error, each failure with the
// reasons the event log records for it. The rest has no place on a console.
class TConsoleView : public orbicast::TOrbicastView {
 public:
  explicit TConsoleView(const kel::TConsole& console) : FConsole(console) {}
  // The file that the next run converts, which its failure names.
  void StartFile(const std::string& path) {
    FPath = path;
    FReasons.clear();
  }

  void SetLabelInfo(const std::string& text) override { FConsole.Progress(text); }
  void SetLabelInfo2(const std::string& text) override { FConsole.Progress(text); }
  void SetLabelInfo2Hint(const std::string& text) override { FConsole.Progress(text); }
  void SetLabelInfo3(const std::string&) override {}
  void SetCaption(const std::string&) override {}
  void RepaintWindow() override {}
  void SetButtonsEnabled(bool) override {}
  void ShowBusyCursor() override {}
  void RestoreCursor() override {}
  void ShowMessage(const std::string& text) override { FConsole.Problem(text); }
  void Beep() override {}
  void PictureChanged(const orbicast::TPicture&) override {}
  void ShowPicture(const orbicast::TPicture&) override {}
  void CentreImage() override {}
  void FocusCloseButton() override {}
  // The window's text sends the user to the log; here the reasons follow.
  void ShowRunFailed(const std::string&) override { Fail("Failed to process file: " + FPath); }
  void ShowSaveFailed(const std::string& status) override { Fail(status); }
  void Explain(const std::string& reason) override { FReasons.push_back(reason); }

 private:
  void Fail(const std::string& text) {
    FConsole.Problem(text);
    for (const std::string& reason : FReasons) FConsole.Problem("  " + reason);
    FReasons.clear();
  }

  const kel::TConsole& FConsole;
  std::string FPath;
  std::vector<std::string> FReasons;
};

// What Orbicast converts, told by the file's content as ProcessFile tells it;
// a product says itself why it was refused.
bool IsConvertibleKind(const std::string& path) {
  if (kel::IsProductInput(path)) return true;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  return format == FIF_JP2 || format == FIF_PNG || format == FIF_TIFF;
}

std::string ProgramFolder() {
  const std::string program = kel::ExecutablePath();
  return program.empty() ? std::string("./") : kel::FolderOf(program);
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

// What a successful run wrote, found on disk: the picture of the first and
// of the last run (a product's granules), each with its side files. Stands in
// until the run itself tells every file it wrote.
std::vector<std::string> WrittenOutputs(const std::string& file, const orbicast::TOrbicastProcessor& processor) {
  std::vector<std::string> candidates;
  for (const std::string& picture : {processor.ExpectedOutputName(file), processor.OutputName()})
    for (const std::string& name : kel::PictureAndSideFileNames(picture)) candidates.push_back(name);
  return kel::ExistingFiles(candidates);
}

kel::TInputOutcome Convert(const std::string& file, orbicast::TOrbicastProcessor& processor, TConsoleView& view,
                           const kel::TConsole& console) {
  view.StartFile(file);
  if (processor.ProcessFile(file)) return kel::TInputOutcome::Written(WrittenOutputs(file, processor));
  if (!IsConvertibleKind(file)) console.Problem("Not a JPEG 2000, PNG or TIFF file, nothing converted: " + file);
  return kel::TInputOutcome::Failed();
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  kel::QuietImageLibraries();
  const kel::TCommandInfo info{"orbicast-cli", QUILLMARK_FILE_VERSION, orbicast::OrbicastCliUsage()};
  orbicast::TCommandLine commandLine;
  try {
    commandLine = orbicast::ParseCommandLine(kel::ArgumentsOf(argc, argv));
  } catch (const std::invalid_argument& error) {
    return kel::UsageError(info, error.what());
  }
  if (const auto answered = kel::AnswerHelpOrVersion(commandLine, info)) return *answered;
  // Orbicast's own settings key and presets file, as if this were Orbicast
  // in the same folder.
  kel::InitialiseProfile(ProgramFolder() + "Orbicast");
  orbicast::TPlainConversionSettings settings(commandLine.saved ? orbicast::ReadSavedSettings()
                                                                : orbicast::TSettingValues{});
  if (commandLine.preset) {
    try {
      ApplyPreset(*commandLine.preset, ProgramFolder() + "Orbicast", settings.Values);
    } catch (const std::invalid_argument& error) {
      std::cerr << info.name << ": " << error.what() << "\n";
      return 2;
    }
  }
  orbicast::ApplyCommandLine(commandLine, settings.Values);

  const kel::TConsole console(commandLine.quiet);
  TConsoleView view(console);
  orbicast::TEventLog log;
  if (commandLine.logFile) log.SetupFile(*commandLine.logFile);
  orbicast::TOrbicastProcessor processor(view, settings, log);
  processor.SetOutputFolder(commandLine.outputFolder);
  return kel::RunBatch(commandLine, console,
                       {[&processor](const std::string& file) { return processor.ExpectedOutputName(file); },
                        [&](const std::string& file) { return Convert(file, processor, view, console); }});
}
