// The event log of orbicast-cli (--log FILE) is written anew after every
// line of a run: named like a file that the run reads or writes, it would
// replace that file. The name is compared by identity (the same file on
// disk, or the same place once folders and links are resolved), not by
// spelling, and against every file of every input on the command line.
#pragma once

#include "conversion/ConversionJob.h"

#include <optional>
#include <string>
#include <vector>

namespace orbicast {

// Why `logFile` may not take the log of the runs over `files`: it is, or
// would be made as, a file that one of them reads (the file given, the
// other bands of its set, a product's metadata, band files or zip) or
// writes (an output, its side files, its lock). None when it may.
std::optional<std::string> LogFileRefusal(const std::string& logFile, const std::vector<std::string>& files,
                                          const TConversionJob& job, const TConversionOptions& options);

}  // namespace orbicast
