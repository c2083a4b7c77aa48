#include "core/Clock.h"

#include "core/kelUtils.h"

#include <ctime>

namespace kel {
namespace {

// 100-ns intervals between 1601-01-01 and the Unix epoch 1970-01-01.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;

}  // namespace

FileTime PreciseFileTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return kUnixEpochAsFileTime + static_cast<std::int64_t>(now.tv_sec) * 10000000LL + now.tv_nsec / 100;
}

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

}  // namespace kel
