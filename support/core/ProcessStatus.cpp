/*
 * Reads the kernel's status text in one go and picks single memory counters out of it, so several
 * fields can be parsed from one snapshot.
 */
#include "core/ProcessStatus.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kel {

std::string ReadProcStatus() {
  std::ifstream in("/proc/self/status");
  if (!in)
    throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Cannot read /proc/self/status");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint64_t ParseStatusField(const std::string& statusText, const std::string& field) {
  std::istringstream lines(statusText);
  std::string line;
  // The colon makes the whole field name match, not just its beginning.
  const std::string key = field + ":";
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream values(line.substr(key.size()));
    std::uint64_t kilobytes = 0;
    std::string unit;
    // "1234 kB" gives 1234 * 1024 = 1263616; a malformed value ends in the same error as a missing
    // field.
    if (values >> kilobytes >> unit && unit == "kB") return kilobytes * 1024u;
    break;
  }
  throw std::system_error(ENODATA, std::generic_category(), "Cannot read the process memory counter " + field);
}

}  // namespace kel
