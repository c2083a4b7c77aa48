#include "jobs/OutputSaving.h"

#include "core/OutputLock.h"
#include "core/Paths.h"
#include "geo/SideFiles.h"

#include <algorithm>
#include <climits>
#include <system_error>

namespace kel {

TSaveOutcome SaveOutput(const std::string& output, const TSideFiles& sides, const TPictureSave& save,
                        const TWorkMeter& meter) {
  TSaveOutcome outcome;
  try {
    const TOutputLock lock(output, meter);  // another run writing the same name finishes first
    const TSaveResult saved = SaveWithSideFiles(output, sides, save, outcome.Problem);
    outcome.Saved = saved.Saved;
    outcome.ErrorNumber = saved.Error.value();
  } catch (const std::system_error& error) {
    outcome.Problem = error.what();
    outcome.ErrorNumber = error.code().value();
  }
  if (!outcome.Saved) {
    meter.StopIfCancelled();
    return outcome;
  }
  outcome.Written.push_back(output);
  if (sides.Empty() || !outcome.Problem.empty()) return outcome;
  if (sides.Georeference) outcome.Written.push_back(WorldFileNameOf(output));
  outcome.Written.push_back(AuxXmlNameOf(output));
  return outcome;
}

std::vector<std::string> CompleteOutputFiles(const std::string& output, const std::string& mapSource,
                                             bool bandScales) {
  // The map source is opened only when the picture is there: an output not
  // made yet is incomplete anyway, and an input not yet read may be hostile.
  if (!FileExists(output)) return {output};
  const bool mapped = !mapSource.empty() && ReadGeoreference(mapSource);
  std::vector<std::string> files{output};
  if (mapped) files.push_back(WorldFileNameOf(output));
  if (mapped || bandScales) files.push_back(AuxXmlNameOf(output));
  // A side file whose name would be too long cannot be there: the picture is complete without it.
  files.erase(std::remove_if(files.begin() + 1, files.end(),
                             [](const std::string& file) { return FileNameOf(file).size() > NAME_MAX; }),
              files.end());
  return files;
}

bool AllFilesThere(const std::vector<std::string>& files) {
  if (files.empty()) return false;
  for (const std::string& file : files)
    if (!FileExists(file)) return false;
  return true;
}

}  // namespace kel
