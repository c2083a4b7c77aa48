#include "image/SafeSave.h"

#include "core/Paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

bool FlushToDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// New files get the usual permissions (0666 less the umask), not mkstemp's 0600.
void GiveUsualPermissions(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

std::string FolderToWriteIn(const std::string& target) {
  const std::string folder = FolderOf(target);
  return folder.empty() ? "./" : folder;
}

// A name beside the target that nothing holds yet, hidden and marked as temporary.
std::string TemporaryName(const std::string& target, unsigned attempt) {
  static std::minstd_rand random(static_cast<unsigned>(getpid()) ^ std::random_device{}());
  return FolderToWriteIn(target) + "." + FileNameOf(target) + "." + std::to_string(random()) + "-" +
         std::to_string(attempt) + ".tmp";
}

// Gives the unnamed file a temporary name beside the target, then renames it
// over the target: a kill between the two leaves a whole file, never a part.
bool NameIntoPlace(int fd, const std::string& target) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = TemporaryName(target, attempt);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
  }
  return false;
}

// The content is written into a file with no name, which the kernel removes
// by itself if this process dies before it is named: a kill or a crash while
// writing leaves nothing behind. The file is reached through /proc; without
// it, or on file systems without unnamed files, -1 (errno EOPNOTSUPP).
int OpenUnnamedBeside(const std::string& target) {
  if (access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return open(FolderToWriteIn(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// Closes the unnamed file however its writing ends, a throwing writer included.
struct TUnnamedFile {
  int fd;
  ~TUnnamedFile() { close(fd); }
};

bool Ready(const TBeforeRename& beforeRename) { return !beforeRename || beforeRename(); }

bool SaveThroughUnnamedFile(int fd, const std::string& target,
                            const std::function<bool(const std::string& tempPath)>& write,
                            const TBeforeRename& beforeRename) {
  const TUnnamedFile file{fd};
  return write("/proc/self/fd/" + std::to_string(file.fd)) && fsync(file.fd) == 0 && Ready(beforeRename) &&
         NameIntoPlace(file.fd, target);
}

// Where unnamed files are not supported: a named temporary file, removed on
// any failure, a throwing writer included (a kill while writing leaves it
// behind, hidden, never the target).
bool SaveThroughNamedFile(const std::string& target, const std::function<bool(const std::string& tempPath)>& write,
                          const TBeforeRename& beforeRename) {
  struct TNamedFile {
    std::string path;
    bool renamed = false;
    ~TNamedFile() {
      if (!renamed) std::remove(path.c_str());
    }
  } temp{FolderToWriteIn(target) + "." + FileNameOf(target) + ".XXXXXX"};
  const int fd = mkstemp(temp.path.data());
  if (fd < 0) return false;
  GiveUsualPermissions(fd);
  close(fd);
  temp.renamed = write(temp.path) && FlushToDisk(temp.path) && Ready(beforeRename) && std::rename(temp.path.c_str(), target.c_str()) == 0;
  return temp.renamed;
}

}  // namespace

bool SaveBesideThenRename(const std::string& target, const std::function<bool(const std::string& tempPath)>& write,
                          const std::vector<std::string>& inputs, const TBeforeRename& beforeRename) {
  for (const auto& input : inputs)
    if (SameFile(target, input)) return false;
  const int fd = OpenUnnamedBeside(target);
  if (fd >= 0) return SaveThroughUnnamedFile(fd, target, write, beforeRename);
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  return SaveThroughNamedFile(target, write, beforeRename);
}

}  // namespace kel
