// Clock readings: the day-count date-time of the programs' texts, the
// system time as a FILETIME count, and local time for elapsed times.
#pragma once

#include <cstdint>

namespace kel {

// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

// 100-ns intervals since 1601-01-01 00:00 UTC.
using FileTime = std::int64_t;

// Day-count of 1601-01-01, the FILETIME epoch.
constexpr double kDay1601 = -109205.0;

// The current system time as a FILETIME count (sub-microsecond source).
FileTime PreciseFileTimeNow();

// Now in local time, millisecond resolution: the driver's elapsed-time clock.
TDateTime LocalNow();

}  // namespace kel
