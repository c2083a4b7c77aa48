/*
 * Checks how the event log turns a date-time into a line's stamp, and when lines reach memory and
 * Orbicast.log. Most tests give TEventLog a fixed locale and a stepping clock, so that whole file
 * contents can be compared exactly. Every test that logs calls Setup first, which names the folder
 * and turns logging on or off, then calls LogEvent and reads the result back from DebugLog, the
 * disk or both. The last two tests work through environment variables of the process, one for the
 * time zone and one for the fallback folder.
 */
#include "settings/EventLog.h"

#include <QDate>

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

using namespace orbicast;

namespace {

// Counts days from 1899-12-30 and adds the time as a fraction of a day, also before that date:
// noon on 1899-12-29 is -1 + 0.5 = -0.5.
kel::TDateTime At(int year, int month, int day, int hour, int minute, double seconds) {
  return QDate(1899, 12, 30).daysTo(QDate(year, month, day)) + (hour * 3600 + minute * 60 + seconds) / 86400.0;
}

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// A clock that steps by one millisecond from 2019-01-05 14:03:27.415 UTC.
TEventLog::TClock SteppingClock() {
  // The time lives behind a shared pointer, so copies of the clock advance one common time instead
  // of each starting again.
  auto next = std::make_shared<kel::TDateTime>(At(2019, 1, 5, 14, 3, 27.415));
  return [next] {
    const kel::TDateTime now = *next;
    *next += 0.001 / 86400.0;
    return now;
  };
}

}  // namespace

TEST(EventLog, StampsInTheLocalesMonthAndTimeSeparator) {
  const struct {
    QLocale locale;
    // Year, day and time are the same in all cases; the month and the locale vary.
    int month;
    std::string stamp;
  } cases[] = {
      {kEnglish, 1, "2019-Jan-05 14:03:27.415  "},
      {QLocale::c(), 12, "2019-Dec-05 14:03:27.415  "},
      {QLocale(QLocale::German, QLocale::Germany), 3, "2019-M\xC3\xA4rz-05 14:03:27.415  "},
      {QLocale(QLocale::French, QLocale::France), 2, "2019-f\xC3\xA9vr.-05 14:03:27.415  "},
      {QLocale(QLocale::Finnish, QLocale::Finland), 5, "2019-toukok.-05 14.03.27.415  "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatLogStamp(At(2019, c.month, 5, 14, 3, 27.415), c.locale), c.stamp) << c.stamp;
}

TEST(EventLog, StampDigitsStayAsciiInEveryLocale) {
  const QLocale arabic(QLocale::Arabic, QLocale::Egypt);  // its own digits are not ASCII
  // The expected month name is asked of the locale itself, while year, day and time are ASCII
  // literals, so a mismatch points to the digits.
  const std::string month = arabic.monthName(1, QLocale::ShortFormat).toStdString();
  EXPECT_EQ(FormatLogStamp(At(2019, 1, 5, 14, 3, 27.415), arabic), "2019-" + month + "-05 14:03:27.415  ");
}

// Rounding has to come before the split into fields: 23:59:59.9996 on 31 December carries through
// to the next year. For -0.5 the day must be rounded down to -1, leaving half a day; cutting
// towards zero would give 30 December.
TEST(EventLog, StampRoundsToTheNearestMillisecond) {
  const struct {
    kel::TDateTime when;
    std::string stamp;
  } cases[] = {
      {At(2019, 1, 5, 0, 0, 0.0), "2019-Jan-05 00:00:00.000  "},
      {At(2019, 1, 5, 9, 8, 7.0996), "2019-Jan-05 09:08:07.100  "},
      {At(2019, 1, 5, 9, 8, 7.0994), "2019-Jan-05 09:08:07.099  "},
      {At(2019, 12, 31, 23, 59, 59.9996), "2020-Jan-01 00:00:00.000  "},
      {At(1899, 12, 29, 12, 0, 0.0), "1899-Dec-29 12:00:00.000  "},  // a negative date-time
  };
  for (const auto& c : cases) EXPECT_EQ(FormatLogStamp(c.when, kEnglish), c.stamp) << c.stamp;
}

TEST(EventLog, WritesEveryLineEndedByCrLf) {
  TestFolder folder;
  TEventLog log(kEnglish, SteppingClock());
  log.Setup(folder.path(), true);
  EXPECT_EQ(log.DebugFileName(), folder / "Orbicast.log");

  log.LogEvent("Processing started");
  // Read while the log object is still alive: a line must be on disk when LogEvent returns, not
  // when the log closes.
  EXPECT_EQ(ReadWholeFile(folder / "Orbicast.log"), "2019-Jan-05 14:03:27.415  Processing started\r\n");
  log.LogEvent("Loading: /S2/T30VVH_20190101T112451_B04.jp2");
  EXPECT_EQ(ReadWholeFile(folder / "Orbicast.log"),
            "2019-Jan-05 14:03:27.415  Processing started\r\n"
            "2019-Jan-05 14:03:27.416  Loading: /S2/T30VVH_20190101T112451_B04.jp2\r\n");
  EXPECT_EQ(log.DebugLog().size(), 2u);
  // Lines in memory carry no CR LF; that is added for the file.
  EXPECT_EQ(log.DebugLog()[0], "2019-Jan-05 14:03:27.415  Processing started");
}

TEST(EventLog, NonEnglishLinesAreUtf8) {
  TestFolder folder;
  TEventLog log(QLocale(QLocale::German, QLocale::Germany), SteppingClock());
  log.Setup(folder.path() + "/", true);  // a folder given with its slash
  log.LogEvent("Processing ended");
  EXPECT_EQ(ReadWholeFile(folder / "Orbicast.log"), "2019-Jan.-05 14:03:27.415  Processing ended\r\n");
}

TEST(EventLog, OffKeepsAndWritesNothing) {
  TestFolder folder;
  TEventLog log(kEnglish, SteppingClock());
  log.Setup(folder.path(), false);
  log.LogEvent("Processing started");
  EXPECT_EQ(log.DebugFileName(), "");
  EXPECT_TRUE(log.DebugLog().empty());
  // Setup itself must not create a file either.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(EventLog, FirstLineOfANewRunReplacesTheOldFile) {
  TestFolder folder;
  folder.WriteText("Orbicast.log", "2019-Jan-04 10:00:00.000  Program closed\r\n");
  TEventLog log(kEnglish, SteppingClock());
  log.Setup(folder.path(), true);
  log.LogEvent("Starting, program version 1.0.0.0");
  EXPECT_EQ(ReadWholeFile(folder / "Orbicast.log"),
            "2019-Jan-05 14:03:27.415  Starting, program version 1.0.0.0\r\n");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"Orbicast.log"});  // nothing left beside it
}

TEST(EventLog, SetupStartsAnEmptyLog) {
  TestFolder folder;
  TEventLog log(kEnglish, SteppingClock());
  log.Setup(folder.path(), true);
  log.LogEvent("first run");
  // Turning the log off also drops the lines already held in memory.
  log.Setup(folder.path(), false);
  EXPECT_TRUE(log.DebugLog().empty());
  log.Setup(folder.path(), true);
  log.LogEvent("second run");
  ASSERT_EQ(log.DebugLog().size(), 1u);
  EXPECT_NE(ReadWholeFile(folder / "Orbicast.log").find("second run"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(folder / "Orbicast.log").find("first run"), std::string::npos);
}

TEST(EventLog, AFailedWriteRaisesAnErrorNamingTheFile) {
  TEventLog log(kEnglish, SteppingClock());
  // Setup stands outside the try block: it must accept a folder that does not exist, and the error
  // has to come from LogEvent.
  log.Setup("/nonexistent-folder/sub", true);
  try {
    log.LogEvent("Processing started");
    FAIL() << "no error raised";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/sub/Orbicast.log"), std::string::npos);
  }
}

TEST(EventLog, TheDefaultClockIsUtc) {
  // Nine hours east of UTC: a local-time stamp could not match UTC.
  const char* oldZone = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = oldZone ? oldZone : "";
  // POSIX counts this offset westwards, so -9 means nine hours ahead of UTC.
  setenv("TZ", "XST-9", 1);
  tzset();
  TestFolder folder;
  std::string stamp, expected, after;
  // Tries again, at most three times, when the minute changed while logging: with 14:03 read
  // before and 14:04 after, the stamp could rightly show either.
  for (int attempt = 0; attempt < 3 && (expected.empty() || expected != after); ++attempt) {
    const auto utcMinute = [] {
      const std::time_t now = std::time(nullptr);
      std::tm utc{};
      gmtime_r(&now, &utc);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%b-%d %H:%M", &utc);
      return std::string(text);
    };
    expected = utcMinute();
    TEventLog log(QLocale::c());
    log.Setup(folder.path(), true);
    log.LogEvent("x");
    // The first 17 characters run up to the minute, as in "2019-Jan-05 14:03".
    stamp = log.DebugLog()[0].substr(0, 17);
    after = utcMinute();
  }
  // Restored before the check. A variable that was not set is removed again, since an empty TZ is
  // not the same as none.
  if (oldZone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_EQ(stamp, expected);
}

TEST(EventLog, LogFolderIsTheProgramsWhenWritable) {
  TestFolder programFolder, state;
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  EXPECT_EQ(LogFolderFor(programFolder.path()), programFolder.path() + "/");
  // A folder that does not exist counts as not writable, so the state folder is used, and the call
  // creates its subfolder.
  const std::string fallback = LogFolderFor(programFolder.path() + "/missing");
  EXPECT_EQ(fallback, state.path() + "/Orbicast/");
  EXPECT_TRUE(std::filesystem::is_directory(fallback));
}
