// The report of a batch: JSON Lines, one object per input, appended under an
// advisory lock so that many workers, on many machines, can share one file.
//
// {"input": "/abs/in.jp2", "outputs": ["/abs/out.jpg", ...],
//  "status": "written" | "skipped" | "failed", "reason": "", "seconds": 1.234}
//
// Paths are absolute (the working folder put before a relative one, nothing
// else changed). Strings are UTF-8; a byte of a file name that is no part of
// valid UTF-8 is written as the escape \udcXX (XX the byte), as Python's
// "surrogateescape" reads it back, so every name can be told exactly.
#pragma once

#include "core/BatchOutcome.h"

#include <string>

namespace kel {

struct TReportRecord {
  std::string input;
  TInputOutcome outcome;
  double seconds = 0;
};

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& bytes);

// The record as one JSON line, its newline included, paths made absolute.
std::string ReportLine(const TReportRecord& record);

// `path` made absolute against the working folder.
std::string AbsolutePath(const std::string& path);

class TBatchReport {
 public:
  // Checks that the file can be opened for appending, or made in its folder,
  // without making it; a named pipe needs a reader. Throws
  // std::invalid_argument naming it and the reason.
  explicit TBatchReport(std::string path);

  // Makes the file when it is missing: 0, or the error number.
  int Create() const;

  // Appends one line under an exclusive lock of the whole file (fcntl, so it
  // holds on NFS as well); a signal caught by core/Interrupts ends the wait
  // for the lock (EINTR). Returns 0, or the error number when the line
  // could not be written whole.
  int Append(const TReportRecord& record) const;

  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace kel
