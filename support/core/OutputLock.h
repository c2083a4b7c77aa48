// One writer at a time for an output name, across threads and processes:
// two runs that convert the same set at once (two bands of one scene, two
// windows, parallel batch jobs) take turns at writing the output and the
// files written beside it, instead of racing over them.
//
// The lock is an advisory flock on a hidden file beside the output
// (".<name>.lock"), keyed by the file system rather than by the spelling of
// the path. The holder removes that file before it lets go, so nothing stays
// beside the outputs; a process killed while holding it leaves the empty
// file behind, which the next writer of that name takes over and removes.
// A waiter that wakes on a file already removed takes the lock anew.
#pragma once

#include "core/WorkMeter.h"

#include <optional>
#include <string>
#include <utility>

namespace kel {

class TOutputLock {
 public:
  // Waits until the lock on `outputPath` is free, then holds it. Throws
  // std::system_error naming the lock file when it cannot be taken (the
  // folder cannot be written, say), TCancelledError when `meter` is
  // cancelled while it waits.
  explicit TOutputLock(const std::string& outputPath, const TWorkMeter& meter = {});
  // Holds the lock only if nobody else does; none when somebody does.
  // Throws as the constructor for any other failure.
  static std::optional<TOutputLock> TryAcquire(const std::string& outputPath);

  ~TOutputLock();
  TOutputLock(TOutputLock&& other) noexcept;
  TOutputLock& operator=(TOutputLock&&) = delete;
  TOutputLock(const TOutputLock&) = delete;
  TOutputLock& operator=(const TOutputLock&) = delete;

  const std::string& LockPath() const { return FLockPath; }

 private:
  TOutputLock(std::string lockPath, int fd) : FLockPath(std::move(lockPath)), FFd(fd) {}

  std::string FLockPath;
  int FFd;
};

// The hidden file that holds the lock on `outputPath` while it is held
// (".NAME.lock", shortened as kel::HiddenNameBeside does for a long name).
std::string OutputLockPathOf(const std::string& outputPath);

}  // namespace kel
