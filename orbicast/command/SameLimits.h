// One stretch for a whole batch (--same-limits): every input is measured on
// a quick look of its bands, its clear samples pooled as reflectance, and
// the per-mille limits of the settings taken from the pool, so that all
// outputs share one stretch; or the limits a file holds (--limits-from).
#pragma once

#include "command/CommandLineOptions.h"
#include "conversion/ConversionJob.h"
#include "core/BatchCommand.h"
#include "core/RunFiles.h"

#include <optional>
#include <string>

namespace orbicast {

// The longer side of the quick looks measured: reading a full tile's
// reduced resolution, a small part of converting it.
constexpr int kMeasuredSize = 1024;

// Why the limits files of `commandLine` may not be used: --log or --report
// names one of them, or --limits-out names a file the runs read or write.
std::optional<std::string> LimitsFileRefusal(const TCommandLine& commandLine, const kel::TRunFilesOf& filesOf);

// Sets `options.SharedLimits` as the command line asks: measured over its
// inputs (and written to --limits-out) or read from --limits-from. The exit
// status when the command must end instead: 2 for a limits file that cannot
// be read, 1 when nothing could be measured, 128 + a signal that stopped it;
// with --measure-only, 0 once measured (1 when an input was left out).
std::optional<int> PrepareSharedLimits(const TCommandLine& commandLine, TConversionJob& job,
                                       TConversionOptions& options, const kel::TConsole& console);

}  // namespace orbicast
