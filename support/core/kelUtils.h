// The clock, memory and path routines that both programs share: time stamps
// and timings, the working set for the statistics line, and the folder above
// a file's folder.
#pragma once

#include "core/Clock.h"

#include <cstdint>
#include <string>

namespace kel {

// FILETIME count -> date-time, UTC in, UTC out (no time-zone conversion).
TDateTime FileTimeToDateTime(FileTime count);

// Now, UTC, as a date-time.
TDateTime PreciseNow();

// Current and peak resident memory of this process in bytes (VmRSS, VmHWM).
// Throws std::system_error when the counters cannot be read.
std::uint64_t GetWorkingSetSize();
std::uint64_t GetPeakWorkingSetSize();

// The folder above the file's folder, ending in "/", or empty when there is none.
std::string ParentFolderOf(const std::string& fileName);

}  // namespace kel
