#include "archive/SharedZips.h"

#include <deque>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

// How many of the zips read last stay open with nobody reading them.
constexpr std::size_t kKeptOpen = 4;
// A zip's directory sits at its end: a zip rewritten in place with the same
// size and time stamp (within the file system's clock) still differs there.
constexpr std::size_t kTailBytes = 64 << 10;

struct TOpenZip {
  std::string Tail;
  std::weak_ptr<const TZipArchive> Archive;
};

// The file as it is now: where it lies, its size and times, and its end.
struct TSeen {
  std::string Key;
  std::string Tail;
};

bool Look(const std::string& path, TSeen& seen) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat info {};
  bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  if (regular) {
    seen.Key = path + '\0' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' +
               std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
               std::to_string(info.st_mtim.tv_nsec) + ':' + std::to_string(info.st_ctim.tv_sec) + '.' +
               std::to_string(info.st_ctim.tv_nsec);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t tail = std::min<std::uint64_t>(size, kTailBytes);
    seen.Tail.resize(static_cast<std::size_t>(tail));
    regular = pread(descriptor, seen.Tail.data(), seen.Tail.size(), static_cast<off_t>(size - tail)) ==
              static_cast<ssize_t>(seen.Tail.size());
  }
  close(descriptor);
  return regular;
}

std::mutex g_lock;
std::map<std::string, TOpenZip> g_open;
std::deque<std::shared_ptr<const TZipArchive>> g_kept;  // the last ones opened, newest first

void Keep(const std::shared_ptr<const TZipArchive>& archive) {
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it)
    if (*it == archive) {
      g_kept.erase(it);
      break;
    }
  g_kept.push_front(archive);
  if (g_kept.size() > kKeptOpen) g_kept.pop_back();
  for (auto it = g_open.begin(); it != g_open.end();)
    it = it->second.Archive.expired() ? g_open.erase(it) : std::next(it);
}

}  // namespace

std::shared_ptr<const TZipArchive> OpenSharedZip(const std::string& path, std::string& why) {
  TSeen seen;
  const bool looked = Look(path, seen);
  const std::lock_guard<std::mutex> lock(g_lock);
  if (looked) {
    const auto found = g_open.find(seen.Key);
    if (found != g_open.end() && found->second.Tail == seen.Tail)
      if (std::shared_ptr<const TZipArchive> archive = found->second.Archive.lock()) {
        Keep(archive);
        return archive;
      }
  }
  auto archive = std::make_shared<TZipArchive>();
  if (!archive->Open(path, why)) return nullptr;
  if (looked) g_open[seen.Key] = {seen.Tail, archive};
  Keep(archive);
  return archive;
}

}  // namespace kel
