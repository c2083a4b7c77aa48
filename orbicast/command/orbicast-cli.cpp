// orbicast-cli: Orbicast's conversion without a window, for servers and scripts.
#include "command/CommandLineOptions.h"
#include "conversion/ConversionJob.h"
#include "settings/CropPresets.h"
#include "settings/EventLog.h"
#include "command/LogFileCheck.h"
#include "command/SameLimits.h"
#include "settings/SavedSettings.h"
#include "core/BatchCommand.h"
#include "core/Paths.h"
#include "image/ImageFile.h"
#include "jobs/ConsoleProgress.h"
#include "settings/kelRegistryVariables.h"
#include "sources/RemoteReading.h"

#include <clocale>
#include <iostream>

namespace {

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

// What a window shows in its status lines goes to standard output as
// progress; what it shows in message boxes (warnings such as the crop
// message) and its failure texts go to standard error, each failure with the
// reasons the event log records for it.
kel::TInputOutcome Convert(const std::string& file, orbicast::TConversionJob& job,
                           const orbicast::TConversionOptions& options, kel::TConsoleProgress& progress,
                           const kel::TConsole& console) {
  progress.StartInput(file);
  const kel::TJobResult result = job.Run({file, options}, progress);
  progress.EndInput(result.Status == kel::TJobResult::Written);
  if (result.Status == kel::TJobResult::NotConverted)
    console.Problem("Not a JPEG 2000, PNG or TIFF file, nothing converted: " + file);
  return kel::OutcomeOf(result);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  kel::QuietImageLibraries();
  kel::InstallRemoteReading();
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
  orbicast::TConversionOptions options(settings);
  options.OutputFolder = commandLine.outputFolder;

  const kel::TConsole console(commandLine.quiet);
  kel::TConsoleProgress progress(console, commandLine.quiet, commandLine.progress);
  orbicast::TEventLog log;
  orbicast::TConversionJob job(log);
  options.LeaveExistingOutputs = commandLine.skipExisting;
  options.MaxSize = commandLine.maxSize;
  const kel::TRunFilesOf filesOf = [&](const std::string& file) { return orbicast::RunFilesOf(file, job, options); };
  for (const auto& refusal : {orbicast::LogFileRefusal(commandLine, filesOf), kel::ReportRefusal(commandLine, filesOf),
                              orbicast::LimitsFileRefusal(commandLine, filesOf)})
    if (refusal) return kel::UsageError(info, *refusal);
  if (commandLine.logFile) log.SetupFile(*commandLine.logFile);
  if (const auto ended = orbicast::PrepareSharedLimits(commandLine, job, options, console)) return *ended;
  return kel::RunBatch(commandLine, console,
                       {filesOf, [&](const std::string& file) { return Convert(file, job, options, progress, console); }});
}
