#include "archive/MemberBytes.h"

#include "archive/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include <sys/stat.h>

namespace kel {
namespace {

// Inflating ahead of the reader in steps this large keeps the lock rare.
constexpr std::uint64_t kInflateStep = std::uint64_t{4} << 20;

// A stored member: zip_fseek reaches any offset of an uncompressed entry.
class TStoredMemberBytes : public TInputBytes {
 public:
  TStoredMemberBytes(std::unique_ptr<TZipArchive> archive, std::unique_ptr<TZipEntryReader> reader,
                     std::uint64_t size)
      : FArchive(std::move(archive)), FReader(std::move(reader)), FSize(size) {}

  std::uint64_t Size() const override { return FSize; }

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (offset >= FSize) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, FSize - offset));
    if (offset != FPosition && !FReader->Seek(offset)) {
      FError = FReader->Error();
      return 0;
    }
    const std::size_t got = FReader->Read(buffer, n);
    FPosition = offset + got;
    if (got < n) FError = FReader->Error().empty() ? "the zip entry ends early" : FReader->Error();
    return got;
  }

 private:
  std::unique_ptr<TZipArchive> FArchive;  // outlives its reader
  std::unique_ptr<TZipEntryReader> FReader;
  std::uint64_t FSize;
  std::uint64_t FPosition = 0;
};

// A compressed member's bytes, inflated on demand into one buffer that all
// its readers share: those already inflated are read without a lock.
class TInflatedMember {
 public:
  TInflatedMember(std::unique_ptr<TZipArchive> archive, std::unique_ptr<TZipEntryReader> reader, std::uint64_t size)
      : FArchive(std::move(archive)), FReader(std::move(reader)), FSize(size),
        FBytes(new unsigned char[static_cast<std::size_t>(std::max<std::uint64_t>(size, 1))]) {}

  std::uint64_t Size() const { return FSize; }

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::string& error) {
    if (offset >= FSize) return 0;
    const std::uint64_t end = std::min<std::uint64_t>(FSize, offset + n);
    if (end > FInflated.load(std::memory_order_acquire) && !InflateUpTo(end, error)) return 0;
    std::memcpy(buffer, FBytes.get() + offset, static_cast<std::size_t>(end - offset));
    return static_cast<std::size_t>(end - offset);
  }

 private:
  bool InflateUpTo(std::uint64_t end, std::string& error) {
    std::lock_guard<std::mutex> lock(FLock);
    std::uint64_t inflated = FInflated.load(std::memory_order_relaxed);
    if (inflated < end && FFailure.empty()) {
      const std::uint64_t target = std::min(FSize, std::max(end, inflated + kInflateStep));
      const std::size_t wanted = static_cast<std::size_t>(target - inflated);
      if (FReader->Read(FBytes.get() + inflated, wanted) == wanted) inflated = target;
      else FFailure = FReader->Error().empty() ? "the zip entry is shorter than it declares" : FReader->Error();
      if (FFailure.empty() && inflated == FSize) Finish();
      FInflated.store(inflated, std::memory_order_release);
    }
    if (!FFailure.empty()) error = FFailure;
    return FFailure.empty();
  }

  // At the end, libzip checks the entry's checksum; the zip is closed then.
  void Finish() {
    char extra = 0;
    if (FReader->Read(&extra, 1) != 0) FFailure = "the zip entry is longer than it declares";
    else if (!FReader->Error().empty()) FFailure = FReader->Error();
    FReader.reset();
    FArchive.reset();
  }

  std::unique_ptr<TZipArchive> FArchive;
  std::unique_ptr<TZipEntryReader> FReader;
  const std::uint64_t FSize;
  const std::unique_ptr<unsigned char[]> FBytes;  // not zeroed: pages are had as they are inflated
  std::atomic<std::uint64_t> FInflated{0};
  std::mutex FLock;
  std::string FFailure;
};

class TInflatedMemberBytes : public TInputBytes {
 public:
  explicit TInflatedMemberBytes(std::shared_ptr<TInflatedMember> member) : FMember(std::move(member)) {}
  std::uint64_t Size() const override { return FMember->Size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    return FMember->ReadAt(offset, buffer, n, FError);
  }

 private:
  std::shared_ptr<TInflatedMember> FMember;
};

// The member and the zip file as it is now: a zip replaced on disk is read anew.
std::string KeyOf(const TZipMember& member) {
  struct stat info {};
  stat(member.Zip.c_str(), &info);
  return member.Zip + '\0' + member.Entry + '\0' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) +
         ':' + std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
         std::to_string(info.st_mtim.tv_nsec);
}

std::mutex g_sharedLock;
std::map<std::string, std::weak_ptr<TInflatedMember>> g_shared;  // the members being read now

std::unique_ptr<TInputBytes> OpenMember(const TZipMember& member, const std::string& key, std::string& why) {
  auto archive = std::make_unique<TZipArchive>();
  if (!archive->Open(member.Zip, why)) return nullptr;
  const std::optional<TZipEntry> entry = archive->Find(member.Entry, why);
  if (!entry) return nullptr;
  std::unique_ptr<TZipEntryReader> reader = archive->OpenEntry(*entry, why);
  if (!reader) return nullptr;
  if (entry->Stored) return std::make_unique<TStoredMemberBytes>(std::move(archive), std::move(reader), entry->Size);
  std::shared_ptr<TInflatedMember> shared;
  try {
    shared = std::make_shared<TInflatedMember>(std::move(archive), std::move(reader), entry->Size);
  } catch (const std::bad_alloc&) {
    why = "no memory to unpack the zip entry of " + std::to_string(entry->Size) + " bytes";
    return nullptr;
  }
  g_shared[key] = shared;
  return std::make_unique<TInflatedMemberBytes>(std::move(shared));
}

}  // namespace

std::unique_ptr<TInputBytes> OpenMemberBytes(const TZipMember& member, std::string& why) {
  const std::string key = KeyOf(member);
  std::lock_guard<std::mutex> lock(g_sharedLock);
  for (auto it = g_shared.begin(); it != g_shared.end();) it = it->second.expired() ? g_shared.erase(it) : std::next(it);
  const auto found = g_shared.find(key);
  if (found != g_shared.end())
    if (std::shared_ptr<TInflatedMember> shared = found->second.lock())
      return std::make_unique<TInflatedMemberBytes>(std::move(shared));
  return OpenMember(member, key, why);
}

}  // namespace kel
