// Clock, memory and path utilities shared by Orbicast and Trimerge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kel {

// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

// 100-ns intervals since 1601-01-01 00:00 UTC.
using FileTime = std::int64_t;

// Day-count of 1601-01-01, the FILETIME epoch.
constexpr double kDay1601 = -109205.0;

// FILETIME count -> date-time, UTC in, UTC out (no time-zone conversion).
TDateTime FileTimeToDateTime(FileTime count);

// The current system time as a FILETIME count (sub-microsecond source).
FileTime PreciseFileTimeNow();

// Now, UTC, as a date-time.
TDateTime PreciseNow();

// Now in local time, millisecond resolution: the driver's elapsed-time clock.
TDateTime LocalNow();

// Current and peak resident memory of this process in bytes (VmRSS, VmHWM).
// Throws std::system_error when the counters cannot be read.
std::uint64_t GetWorkingSetSize();
std::uint64_t GetPeakWorkingSetSize();

// Parses one "VmRSS:   1234 kB" style field out of a /proc status text; bytes.
// Throws std::system_error when the field is absent.
std::uint64_t ParseStatusField(const std::string& statusText, const std::string& field);

// The folder above the file's folder, ending in "/", or empty when there is none.
std::string ParentFolderOf(const std::string& fileName);

// Milliseconds of a monotonic clock, truncated to 32 bits (the tick count).
std::uint32_t TickCount();

// A number with a fixed count of decimals, using the decimal separator of
// the user's locale (as set by setlocale) and no digit grouping.
std::string FormatFixed(double value, int decimals);

// Lets a long loop on the user-interface thread keep the window from being
// taken for hung: runs `peek` at most once per tick, however often called.
void KeepResponsive(const std::function<void()>& peek);

// The windows' peek: delivers pending events other than user input, so the
// window repaints while a run holds its thread and input waits for the end.
void PeekEventQueue();

}  // namespace kel
