/*
 * Creates a uniquely named temporary file in the target's folder, lets the caller's function fill
 * it, syncs it and renames it over the target.
 */
#include "kelSafeSave.h"

#include "kelPaths.h"

#include <cstdio>
#include <fcntl.h>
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

}  // namespace

bool SaveBesideThenRename(const std::string& target, const std::function<bool(const std::string& tempPath)>& write,
                          const std::vector<std::string>& inputs) {
  for (const auto& input : inputs)
    if (SameFile(target, input)) return false;

  // Being in the target's folder keeps both names on one file system, where rename can replace the
  // target in one step.
  std::string temp = FolderOf(target) + "." + FileNameOf(target) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  GiveUsualPermissions(fd);
  close(fd);

  // The chain stops at the first failure, so the rename runs only after the content is synced.
  const bool written = write(temp) && FlushToDisk(temp) && std::rename(temp.c_str(), target.c_str()) == 0;
  if (!written) std::remove(temp.c_str());
  return written;
}

}  // namespace kel
