#include "core/kelUtils.h"

#include "core/ProcessStatus.h"

#include <cstddef>

namespace kel {
namespace {

constexpr double kIntervalsPerDay = 864000000000.0;  // 86400 * 10^7

}  // namespace

TDateTime FileTimeToDateTime(FileTime count) { return static_cast<double>(count) / kIntervalsPerDay + kDay1601; }

TDateTime PreciseNow() { return FileTimeToDateTime(PreciseFileTimeNow()); }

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

}  // namespace kel
