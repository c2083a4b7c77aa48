// The options of orbicast-cli, checked against the setup dialog's ranges.
#pragma once

#include "settings/ConversionSettings.h"
#include "settings/Rendering.h"
#include "core/BatchCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace orbicast {

// The batch options (files, output folder, quiet, ...) and Orbicast's own.
struct TCommandLine : kel::TBatchOptions {
  std::optional<TCropRegion> crop;  // Left, Top, Right, Bottom as given
  std::optional<std::string> preset;
  bool presetInName = false;
  std::optional<std::pair<int, int>> limits;  // parts per thousand
  std::optional<int> gammaPercent;
  std::optional<int> quality;  // item index
  std::optional<std::string> logFile;
  bool saved = false;
  bool noGeoref = false;
  bool noCloudMask = false;
  int maxSize = 0;  // a quick look's longer side; 0: the full picture
  std::optional<TRenderingKind> rendering;
  std::optional<std::pair<int, int>> reflectance;  // thousandths of reflectance
  std::optional<int> offset;  // digital numbers
  bool sameLimits = false;
  bool measureOnly = false;  // --same-limits, nothing converted
  std::optional<std::string> limitsOut;
  std::optional<std::string> limitsFrom;
};

// Throws std::invalid_argument with a message for the user on any mistake.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The settings a run starts from (first-start or saved values) with the
// command line's values laid over them.
void ApplyCommandLine(const TCommandLine& commandLine, TSettingValues& values);

// The --help text.
std::string OrbicastCliUsage();

}  // namespace orbicast
