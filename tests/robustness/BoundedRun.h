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
};

struct TRunResult {
  bool Started = false;
  bool TimedOut = false;  // killed at the wall-clock limit
  int ExitCode = -1;      // when it exited
  int Signal = 0;         // when a signal ended it
  std::uint64_t PeakBytes = 0;  // its largest resident set
  double Seconds = 0;           // from start to end, wall clock
  std::string Output;           // standard output and error, interleaved
  bool Exited(int code) const { return !TimedOut && Signal == 0 && ExitCode == code; }
};

// `arguments[0]` is the program's path. Output goes through a file named
// `outputPath`, so that a chatty program never blocks on a full pipe.
TRunResult RunBounded(const std::vector<std::string>& arguments, const TRunLimits& limits,
                      const std::string& outputPath);
