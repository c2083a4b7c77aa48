/*
 * Keeps the lines of a debugging log in memory and writes them all out again at every event. Setup
 * or SetupFile chooses the target and empties the list; LogEvent stamps a line, adds it and has
 * WriteFile save the whole text. An empty file name is the off state that LogEvent tests first.
 * The free functions build the stamp from a day count and a locale, and pick a folder for the
 * file.
 */
#include "settings/EventLog.h"

#include "core/Rounding.h"
#include "image/CheckedFile.h"
#include "image/SafeSave.h"

#include <QDate>
#include <QTime>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace orbicast {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// An empty folder stays empty rather than becoming "/", so a name added to it is relative to the
// working directory.
std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string XdgStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is passed over in favour of HOME.
  if (state && state[0] == '/') return WithSlash(state);
  const char* home = std::getenv("HOME");
  return WithSlash(home ? home : "") + ".local/state/";
}

kel::TSaveResult WriteText(const std::string& path, const std::string& text) {
  kel::TCheckedFile out(path);
  out.Write(text.data(), text.size());
  return out.Outcome(true, "");
}

}  // namespace

QString LocaleTimeSeparator(const QLocale& locale) {
  // The character after the hour's digits in the locale's own short time.
  const QString sample = locale.toString(QTime(13, 45), QLocale::ShortFormat);
  // Anything before the hour is skipped first, since a locale may put its day-period marker in
  // front. One character is taken as the separator, and a sample with nothing after the digits
  // falls back to ":".
  qsizetype i = 0;
  while (i < sample.size() && !sample[i].isDigit()) ++i;
  while (i < sample.size() && sample[i].isDigit()) ++i;
  return i < sample.size() ? QString(sample[i]) : QStringLiteral(":");
}

std::string FormatLogStamp(kel::TDateTime when, const QLocale& locale) {
  // Rounding comes before the split into day and time, so a moment 0.4 ms before midnight becomes
  // 00:00:00.000 of the next day, never a 60th second.
  const std::int64_t ms = kel::RoundHalfToEven(when * kMsPerDay);
  std::int64_t days = ms / kMsPerDay;
  std::int64_t msOfDay = ms % kMsPerDay;
  // Division truncates toward zero, so -1 ms gives day 0 and remainder -1; the shift makes that
  // day -1 and 86399999, which is 1899-12-29 23:59:59.999.
  if (msOfDay < 0) {  // before 1899-12-30
    msOfDay += kMsPerDay;
    --days;
  }
  const QDate date = QDate(1899, 12, 30).addDays(days);
  const std::string sep = LocaleTimeSeparator(locale).toStdString();
  const std::string month = locale.monthName(date.month(), QLocale::ShortFormat).toStdString();
  const int hour = static_cast<int>(msOfDay / 3600000);
  const int minute = static_cast<int>(msOfDay / 60000 % 60);
  const int second = static_cast<int>(msOfDay / 1000 % 60);
  const int milli = static_cast<int>(msOfDay % 1000);
  char year[16], day[8], hms[48];
  std::snprintf(year, sizeof year, "%04d", date.year());
  std::snprintf(day, sizeof day, "%02d", date.day());
  // The separator is a single QChar, at most three bytes in UTF-8, so the text fits the buffer.
  std::snprintf(hms, sizeof hms, "%02d%s%02d%s%02d.%03d", hour, sep.c_str(), minute, sep.c_str(), second, milli);
  return std::string(year) + "-" + month + "-" + day + " " + hms + "  ";
}

std::string LogFolderFor(const std::string& programFolder) {
  if (!programFolder.empty() && access(programFolder.c_str(), W_OK) == 0) return WithSlash(programFolder);
  const std::string folder = XdgStateFolder() + "Orbicast/";
  std::error_code ignored;  // a folder that cannot be made shows at the first write
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

TEventLog::TEventLog(QLocale locale, TClock clock) : FLocale(std::move(locale)), FClock(std::move(clock)) {}

void TEventLog::Setup(const std::string& folder, bool enabled) {
  FDebugLog.clear();
  // LogEvent takes the empty name as off, so no separate flag has to be kept in step.
  FDebugFileName = enabled ? WithSlash(folder) + kLogFileName : std::string();
}

void TEventLog::SetupFile(const std::string& fileName) {
  FDebugLog.clear();
  FDebugFileName = fileName;
}

void TEventLog::LogEvent(const std::string& text) {
  if (FDebugFileName.empty()) return;
  // The line is kept before the write, so if WriteFile throws, it is still in the list and goes
  // out with the next write that succeeds.
  FDebugLog.push_back(FormatLogStamp(FClock(), FLocale) + text);
  WriteFile();
}

void TEventLog::WriteFile() const {
  std::string content;
  // The full text is rebuilt for each event, so the cost of one event grows with the number of
  // lines kept.
  for (const auto& line : FDebugLog) content += line + "\r\n";
  // The lambda writes to the temporary name it is given, not to FDebugFileName.
  const kel::TSaveResult written = kel::SaveBesideThenRename(
      FDebugFileName, kel::TWriter([&content](const std::string& temp) { return WriteText(temp, content); }));
  if (!written) throw std::runtime_error("Cannot write the event log " + FDebugFileName + ": " + written.Reason);
}

}  // namespace orbicast
