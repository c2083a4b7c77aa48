#include "jobs/OutputSaving.h"

#include "core/OutputLock.h"
#include "core/Paths.h"
#include "geo/SideFiles.h"

#include <climits>
#include <system_error>

namespace kel {

TSaveOutcome SaveOutput(const std::string& output, const std::optional<TGeoreference>& sideFiles,
                        const TPictureSave& save, const TWorkMeter& meter) {
  TSaveOutcome outcome;
  try {
    const TOutputLock lock(output, meter);  // another run writing the same name finishes first
    const TSaveResult saved = SaveWithSideFiles(output, sideFiles, save, outcome.Problem);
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
  if (sideFiles && outcome.Problem.empty())
    outcome.Written.insert(outcome.Written.end(), {WorldFileNameOf(output), AuxXmlNameOf(output)});
  return outcome;
}

std::vector<std::string> CompleteOutputFiles(const std::string& output, const std::string& mapSource) {
  // The map source is opened only when the picture is there: an output not
  // made yet is incomplete anyway, and an input not yet read may be hostile.
  if (mapSource.empty() || !FileExists(output) || !ReadGeoreference(mapSource)) return {output};
  std::vector<std::string> files;
  // A side file whose name would be too long cannot be there: the picture is complete without it.
  for (const std::string& file : PictureAndSideFileNames(output))
    if (FileNameOf(file).size() <= NAME_MAX) files.push_back(file);
  return files;
}

bool AllFilesThere(const std::vector<std::string>& files) {
  if (files.empty()) return false;
  for (const std::string& file : files)
    if (!FileExists(file)) return false;
  return true;
}

}  // namespace kel
