// Runs a program in a process of its own under a wall-clock limit (the
// process is killed when it passes it) and an address-space limit, and
// reports how it ended, its peak memory and what it printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRunLimits {
  double Seconds = 10;
  std::uint64_t AddressSpace = 0;  // bytes; 0: none (a sanitizer reserves terabytes)
  // Bytes a file may grow to; 0: no limit. SIGXFSZ is ignored, so a write
  // past it fails ("File too large") instead of killing the process.
  std::uint64_t FileSize = 0;
};

struct TRunResult {
  bool Started = false;
  bool TimedOut = false;  // killed at the wall-clock limit
  int ExitCode = -1;      // when it exited
  int Signal = 0;         // when a signal ended it
  std::uint64_t PeakBytes = 0;  // its largest resident set
  double Seconds = 0;           // from start to end, wall clock
  std::string Output;           // standard output, and standard error interleaved unless kept apart
  std::string Errors;           // standard error, when kept apart (TRunPlace::ErrorPath)
  bool Exited(int code) const { return !TimedOut && Signal == 0 && ExitCode == code; }
};

// `arguments[0]` is the program's path. Output goes through a file named
// `outputPath`, so that a chatty program never blocks on a full pipe.
TRunResult RunBounded(const std::vector<std::string>& arguments, const TRunLimits& limits,
                      const std::string& outputPath);

// Where and how a run starts beyond its limits.
struct TRunPlace {
  std::string Folder;      // its working folder; empty: the test's own
  std::string ErrorPath;   // standard error apart, through this file; empty: with standard output
};

TRunResult RunBounded(const std::vector<std::string>& arguments, const TRunLimits& limits,
                      const std::string& outputPath, const TRunPlace& place);
