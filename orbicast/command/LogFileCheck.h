// The event log of orbicast-cli (--log FILE) is written anew after every
// line of a run, and the report (--report FILE) is appended to: named like a
// file that the run reads or writes, or like an input list, either would
// replace or change that file. The names are compared by identity (the same
// file on disk, or the same place once folders and links are resolved), not
// by spelling, and against every file of every input of the batch.
#pragma once

#include "command/CommandLineOptions.h"
#include "conversion/ConversionJob.h"
#include "core/RunFiles.h"

#include <optional>
#include <string>

namespace orbicast {

// What the run on `file` reads (the file given, the other bands of its set,
// a product's metadata, band files or zip) and writes (its outputs, and
// beside them their side files and locks). Throws when the file cannot be read.
kel::TRunFiles RunFilesOf(const std::string& file, const TConversionJob& job, const TConversionOptions& options);

// Why the --log file of `commandLine` may not take the log of its runs: it
// is its --report file, an input list, or a file that one of the runs reads
// or writes. None when it may (or when no --log is given).
std::optional<std::string> LogFileRefusal(const TCommandLine& commandLine, const kel::TRunFilesOf& filesOf);

}  // namespace orbicast
