#include "core/OutputLock.h"

#include "core/Interrupts.h"
#include "core/Paths.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kel {
namespace {

[[noreturn]] void Fail(int error, const std::string& lockPath) {
  throw std::system_error(error, std::generic_category(), "Cannot lock " + lockPath);
}

// Read-only is enough for flock and lets users who did not create the file
// wait on it too; a planted link is refused rather than followed.
int OpenLockFile(const std::string& lockPath) {
  const int fd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) Fail(errno, lockPath);
  return fd;
}

// A waiter looks again this often, so that a cancelled run stops waiting.
constexpr auto kWaitStep = std::chrono::milliseconds(50);

// False when the lock is held elsewhere and `meter` is none (no waiting).
// A run that can be cancelled looks again every little while; anything else
// waits in the kernel. Throws TCancelledError when the run is cancelled while
// it waits (a signal interrupts a wait in the kernel too).
bool Lock(int fd, const TWorkMeter* meter, const std::string& lockPath) {
  const bool blocking = meter && !meter->Cancellable();
  while (flock(fd, LOCK_EX | (blocking ? 0 : LOCK_NB)) != 0) {
    const int error = errno;
    // A signal caught to stop the run ends even a wait that nothing else can cancel.
    if (error == EINTR && ((meter && meter->Cancelled()) || CaughtInterrupt() != 0)) {
      close(fd);
      throw TCancelledError();
    }
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK && !meter) return false;
    if (error == EWOULDBLOCK && !meter->Cancelled()) {
      std::this_thread::sleep_for(kWaitStep);
      continue;
    }
    close(fd);
    if (error == EWOULDBLOCK) throw TCancelledError();
    Fail(error, lockPath);
  }
  return true;
}

// The holder before us removes the file before it lets go: a lock won on a
// file that no longer bears the name guards nothing.
bool StillNamed(int fd, const std::string& lockPath) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The descriptor that holds the lock, or -1 when it is taken and there is no
// meter to wait with.
int Acquire(const std::string& lockPath, const TWorkMeter* meter) {
  while (true) {
    const int fd = OpenLockFile(lockPath);
    if (!Lock(fd, meter, lockPath)) {
      close(fd);
      return -1;
    }
    if (StillNamed(fd, lockPath)) return fd;
    close(fd);
  }
}

}  // namespace

std::string OutputLockPathOf(const std::string& outputPath) { return HiddenNameBeside(outputPath, ".lock"); }

TOutputLock::TOutputLock(const std::string& outputPath, const TWorkMeter& meter)
    : FLockPath(OutputLockPathOf(outputPath)), FFd(Acquire(FLockPath, &meter)) {}

std::optional<TOutputLock> TOutputLock::TryAcquire(const std::string& outputPath) {
  std::string lockPath = OutputLockPathOf(outputPath);
  const int fd = Acquire(lockPath, nullptr);
  if (fd < 0) return std::nullopt;
  return TOutputLock(std::move(lockPath), fd);
}

TOutputLock::TOutputLock(TOutputLock&& other) noexcept : FLockPath(std::move(other.FLockPath)), FFd(other.FFd) {
  other.FFd = -1;
}

// Removed while still held, so that no one can lock the name between the
// removal and the release; a waiter on the old file then finds it unnamed.
TOutputLock::~TOutputLock() {
  if (FFd < 0) return;
  unlink(FLockPath.c_str());
  close(FFd);
}

}  // namespace kel
