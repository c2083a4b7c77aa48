#include "core/OutputLock.h"

#include "core/Paths.h"

#include <cerrno>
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

// False when the lock is held elsewhere and `wait` is not asked for.
bool Lock(int fd, bool wait, const std::string& lockPath) {
  while (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    if (!wait && error == EWOULDBLOCK) return false;
    close(fd);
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

// The descriptor that holds the lock, or -1 when it is taken and `wait` is false.
int Acquire(const std::string& lockPath, bool wait) {
  while (true) {
    const int fd = OpenLockFile(lockPath);
    if (!Lock(fd, wait, lockPath)) {
      close(fd);
      return -1;
    }
    if (StillNamed(fd, lockPath)) return fd;
    close(fd);
  }
}

}  // namespace

std::string OutputLockPathOf(const std::string& outputPath) { return HiddenNameBeside(outputPath, ".lock"); }

TOutputLock::TOutputLock(const std::string& outputPath)
    : FLockPath(OutputLockPathOf(outputPath)), FFd(Acquire(FLockPath, true)) {}

std::optional<TOutputLock> TOutputLock::TryAcquire(const std::string& outputPath) {
  std::string lockPath = OutputLockPathOf(outputPath);
  const int fd = Acquire(lockPath, false);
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
