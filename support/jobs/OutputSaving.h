// Saving one output, for both programs: under the lock on its name (two
// runs writing the same name take turns), beside its final name and renamed
// into place, with the side files that carry its map position. A cancel
// seen before the rename keeps the older output and its side files as they
// were.
#pragma once

#include "core/WorkMeter.h"
#include "geo/Georeference.h"
#include "geo/SideFiles.h"
#include "image/SafeSave.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kel {

// Writes the picture beside its name and renames it into place (see
// SaveBesideThenRename), stopping short of the rename when the run is
// cancelled.
using TPictureSave = std::function<TSaveResult()>;

struct TSaveOutcome {
  bool Saved = false;
  // The files written: the picture, then its side files.
  std::vector<std::string> Written;
  // Why it was not saved; with Saved, why its side files are missing (or a
  // warning of the caller's).
  std::string Problem;
  // The system's error number behind a failure (ENOSPC, say), when it came
  // from one; 0 otherwise.
  int ErrorNumber = 0;
};

// Saves `output` through `save`, with the side files that `sides` asks for
// (none: older side files go and none come). Throws TCancelledError when
// `meter` was cancelled before the picture was renamed into place.
TSaveOutcome SaveOutput(const std::string& output, const TSideFiles& sides, const TPictureSave& save,
                        const TWorkMeter& meter);
inline TSaveOutcome SaveOutput(const std::string& output, const std::optional<TGeoreference>& sideFiles,
                               const TPictureSave& save, const TWorkMeter& meter) {
  return SaveOutput(output, TSideFiles{sideFiles, {}}, save, meter);
}

// The files that a complete save of `output` leaves: the picture and, when
// it carries the map position of `mapSource` in side files, those (none
// with an empty `mapSource`, or when that file has no map position; read
// only when the picture exists), and its auxiliary file when that carries
// `bandScales` too. A run stopped between the picture and its side files
// left it incomplete.
std::vector<std::string> CompleteOutputFiles(const std::string& output, const std::string& mapSource,
                                             bool bandScales = false);

// True when every one of `files` is there (none: false).
bool AllFilesThere(const std::vector<std::string>& files);

}  // namespace kel
