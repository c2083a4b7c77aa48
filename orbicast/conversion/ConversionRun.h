// What the steps of one run share: where they report, the settings taken
// when it started, what it has read so far, and the picture's place on the
// map. A run of the converter is made and ended by TConversionJob.
#pragma once

#include "conversion/CloudMaskRun.h"
#include "conversion/ConversionOptions.h"
#include "conversion/CropToRegion.h"
#include "settings/EventLog.h"
#include "core/Paths.h"
#include "products/Reflectance.h"
#include "jobs/FirstReason.h"
#include "jobs/JobProgress.h"

#include <array>
#include <string>
#include <vector>

namespace orbicast {

struct TConversionRun {
  TEventLog& Log;
  kel::TFirstReason& Progress;  // keeps the first reason told, which a failure shows
  const TConversionOptions& Options;
  std::string Path;
  TCropRegion Crop = {};  // the setup's region in the pixels of this run's bands
  unsigned ChannelsDone = 0;  // red 1, green 2, blue 4
  std::vector<std::string> Inputs = {};  // every file the run reads
  std::string MapSource = {};  // the file whose map position the picture has
  TCropOrigin Origin = {};     // where the picture starts in that file
  TCloudMaskRun Clouds = {};   // the set's cloud mask, which keeps clouds out of the limits
  // How the red, green and blue bands read as reflectance, and whether they
  // are Level-2A's (whose TCI saturates lower).
  std::array<kel::TBandScale, 3> Scales = {};
  bool Level2A = false;

  void Say(kel::TStatusLine line, const std::string& text, const std::string& reading = {}) const {
    Progress.Stage({line, text, reading});
  }
  void Tell(kel::TNotice::TKind kind, const std::string& text) const { Progress.Notice({kind, text}); }
  // The log keeps the line as it is; a console hears it with the file's
  // path, which the log gave on its "Loading:" line before.
  void LogFailure(const std::string& path, const std::string& line) const {
    Log.LogEvent(line);
    Tell(kel::TNotice::Reason, kel::AboutFile(path, line));
  }
  // The run failed: a window points to the log only when one is written,
  // else it shows the first reason told (file names without their folder).
  void TellFailed() const {
    const std::string why = kel::WithoutFolder(Progress.Reason({}), kel::FolderOf(Path));
    const std::string text = !Log.DebugFileName().empty() ? "Failed to process file, see log"
                             : why.empty()                  ? "Failed to process file"
                                                            : "Failed to process file: " + why;
    Progress.Notice({kel::TNotice::Failure, text, kel::TStatusLine::Main, "Failed to process file: " + Path});
  }
};

}  // namespace orbicast
