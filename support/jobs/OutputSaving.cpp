#include "jobs/OutputSaving.h"

#include "core/OutputLock.h"
#include "geo/SideFiles.h"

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

}  // namespace kel
