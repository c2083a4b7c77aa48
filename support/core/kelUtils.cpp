#include "core/kelUtils.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kel {
namespace {

constexpr double kIntervalsPerDay = 864000000000.0;  // 86400 * 10^7
// 100-ns intervals between 1601-01-01 and the Unix epoch 1970-01-01.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;

std::uint32_t g_lastTick = 0;

std::string ReadProcStatus() {
  std::ifstream in("/proc/self/status");
  if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(),
                                   "Cannot read /proc/self/status");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TDateTime FileTimeToDateTime(FileTime count) {
  return static_cast<double>(count) / kIntervalsPerDay + kDay1601;
}

FileTime PreciseFileTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return kUnixEpochAsFileTime + static_cast<std::int64_t>(now.tv_sec) * 10000000LL + now.tv_nsec / 100;
}

TDateTime PreciseNow() { return FileTimeToDateTime(PreciseFileTimeNow()); }

TDateTime LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const std::int64_t millis = now.tv_nsec / 1000000;
  // Shift the UTC instant by the zone's offset, keeping millisecond resolution.
  const std::int64_t localMs = (static_cast<std::int64_t>(now.tv_sec) + local.tm_gmtoff) * 1000 + millis;
  return FileTimeToDateTime(kUnixEpochAsFileTime + localMs * 10000);
}

std::uint64_t ParseStatusField(const std::string& statusText, const std::string& field) {
  std::istringstream lines(statusText);
  std::string line;
  const std::string key = field + ":";
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream values(line.substr(key.size()));
    std::uint64_t kilobytes = 0;
    std::string unit;
    if (values >> kilobytes >> unit && unit == "kB") return kilobytes * 1024u;
    break;
  }
  throw std::system_error(ENODATA, std::generic_category(),
                          "Cannot read the process memory counter " + field);
}

std::uint64_t GetWorkingSetSize() { return ParseStatusField(ReadProcStatus(), "VmRSS"); }

std::uint64_t GetPeakWorkingSetSize() { return ParseStatusField(ReadProcStatus(), "VmHWM"); }

std::string ParentFolderOf(const std::string& fileName) {
  const auto lastSeparator = fileName.find_last_of('/');
  std::string folder = lastSeparator == std::string::npos ? std::string() : fileName.substr(0, lastSeparator + 1);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  // Scan back from one before the last character for the separator above;
  // i counts characters (1-based), as the folder text is returned up to it.
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(folder.size()) - 1;
  while (i >= 1 && folder[i - 1] != '/') --i;
  return i >= 1 ? folder.substr(0, i) : std::string();
}

std::string FormatFixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);  // follows LC_NUMERIC
  return text;
}

std::uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000;
  return static_cast<std::uint32_t>(ms);
}

void KeepResponsive(const std::function<void()>& peek) {
  if (TickCount() == g_lastTick) return;
  peek();
  g_lastTick = TickCount();
}

void PeekEventQueue() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace kel
