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

int FlushToDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  return close(fd) == 0 ? error : (error ? error : errno);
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
  return HiddenNameBeside(FolderToWriteIn(target) + FileNameOf(target),
                          "." + std::to_string(random()) + "-" + std::to_string(attempt) + ".tmp");
}

// The writer's failure as the save's: said of the target.
TSaveResult WriterFailure(const TSaveResult& written, const std::string& target) {
  return {false, written.Error, "cannot write " + target + ": " + written.Reason};
}

// Gives the unnamed file a temporary name beside the target, then renames it
// over the target: a kill between the two leaves a whole file, never a part.
TSaveResult NameIntoPlace(int fd, const std::string& target) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = TemporaryName(target, attempt);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return TSaveResult::SystemFailure(errno, "cannot name the new file beside " + target);
    }
    if (std::rename(temp.c_str(), target.c_str()) == 0) return TSaveResult::Done();
    const int error = errno;
    std::remove(temp.c_str());
    return TSaveResult::SystemFailure(error, "cannot put the new file in the place of " + target);
  }
  return TSaveResult::SystemFailure(EEXIST, "no free temporary name beside " + target);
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

TSaveResult SaveThroughUnnamedFile(int fd, const std::string& target, const TWriter& write) {
  const TUnnamedFile file{fd};
  const TSaveResult written = write("/proc/self/fd/" + std::to_string(file.fd));
  if (!written) return WriterFailure(written, target);
  if (fsync(file.fd) != 0) return TSaveResult::SystemFailure(errno, "cannot write " + target + " to disk");
  return NameIntoPlace(file.fd, target);
}

// Where unnamed files are not supported: a named temporary file, removed on
// any failure, a throwing writer included (a kill while writing leaves it
// behind, hidden, never the target).
TSaveResult SaveThroughNamedFile(const std::string& target, const TWriter& write) {
  struct TNamedFile {
    std::string path;
    bool renamed = false;
    ~TNamedFile() {
      if (!renamed) std::remove(path.c_str());
    }
  } temp{HiddenNameBeside(FolderToWriteIn(target) + FileNameOf(target), ".XXXXXX")};
  const int fd = mkstemp(temp.path.data());
  if (fd < 0) {
    temp.renamed = true;  // nothing was made
    return TSaveResult::SystemFailure(errno, "cannot make a temporary file beside " + target);
  }
  GiveUsualPermissions(fd);
  close(fd);
  const TSaveResult written = write(temp.path);
  if (!written) return WriterFailure(written, target);
  if (const int error = FlushToDisk(temp.path))
    return TSaveResult::SystemFailure(error, "cannot write " + target + " to disk");
  if (std::rename(temp.path.c_str(), target.c_str()) != 0)
    return TSaveResult::SystemFailure(errno, "cannot put the new file in the place of " + target);
  temp.renamed = true;
  return TSaveResult::Done();
}

}  // namespace

TSaveResult SaveBesideThenRename(const std::string& target, const TWriter& write,
                                 const std::vector<std::string>& inputs, const TWorkMeter& meter) {
  for (const auto& input : inputs)
    if (SameFile(target, input)) return TSaveResult::Failure(target + " is one of the files this run reads");
  // A cancel that comes while the content is written keeps the older target.
  const TWriter writeUnlessCancelled = [&](const std::string& temp) {
    const TSaveResult written = write(temp);
    return written && meter.Cancelled() ? TSaveResult::SystemFailure(ECANCELED, "") : written;
  };
  const int fd = OpenUnnamedBeside(target);
  if (fd >= 0) return SaveThroughUnnamedFile(fd, target, writeUnlessCancelled);
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return TSaveResult::SystemFailure(errno, "cannot make a new file in " + FolderToWriteIn(target));
  return SaveThroughNamedFile(target, writeUnlessCancelled);
}

TSaveResult SaveBesideThenRename(const std::string& target, const std::function<bool(const std::string&)>& write,
                                 const std::vector<std::string>& inputs, const TWorkMeter& meter) {
  const TWriter writer = [&write](const std::string& temp) {
    errno = 0;
    if (write(temp)) return TSaveResult::Done();
    return errno != 0 ? TSaveResult::SystemFailure(errno, "") : TSaveResult::Failure("the writer failed");
  };
  return SaveBesideThenRename(target, writer, inputs, meter);
}

}  // namespace kel
