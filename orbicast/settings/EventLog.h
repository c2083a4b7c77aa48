// The converter's time-stamped event log, a debugging aid switched on by the
// LogEvents setting. While on, every line of the program run is kept and the
// whole file is rewritten after each line (beside, then renamed over), so the
// file holds exactly the lines of the current run, complete up to the last
// event, even if the program then fails. While off, nothing is kept or written.
#pragma once

#include "core/kelUtils.h"

#include <QLocale>

#include <functional>
#include <string>
#include <vector>

namespace orbicast {

constexpr const char* kLogFileName = "Orbicast.log";

// "yyyy-mmm-dd hh:nn:ss.zzz  ": the month abbreviated as in `locale`, the
// locale's time separator, milliseconds rounded to the nearest, two blanks.
// Digits are ASCII whatever the locale. UTF-8.
std::string FormatLogStamp(kel::TDateTime when, const QLocale& locale);

// The separator between hours and minutes of `locale` (":" in most).
QString LocaleTimeSeparator(const QLocale& locale);

// Where the log goes: the program's folder when it can be written, else the
// XDG state folder ($XDG_STATE_HOME or ~/.local/state) + "Orbicast/", created
// as needed. Ends in "/".
std::string LogFolderFor(const std::string& programFolder);

class TEventLog {
 public:
  using TClock = std::function<kel::TDateTime()>;

  // The stamps use `locale` and `clock` (UTC, PreciseNow unless a test injects one).
  explicit TEventLog(QLocale locale = QLocale::system(), TClock clock = kel::PreciseNow);

  // Starts an empty log: in `folder` + "Orbicast.log" when `enabled`, else off.
  void Setup(const std::string& folder, bool enabled);

  // Starts an empty log written to `fileName` (the headless command's --log).
  void SetupFile(const std::string& fileName);

  // Stamps and keeps the line, then rewrites the whole file. Does nothing when
  // off. Throws std::runtime_error when the file cannot be written.
  void LogEvent(const std::string& text);

  // Full name of the log file; empty when off.
  const std::string& DebugFileName() const { return FDebugFileName; }
  // Every line logged since Setup, stamps included, without line ends.
  const std::vector<std::string>& DebugLog() const { return FDebugLog; }

 private:
  void WriteFile() const;

  QLocale FLocale;
  TClock FClock;
  std::string FDebugFileName;
  std::vector<std::string> FDebugLog;
};

}  // namespace orbicast
