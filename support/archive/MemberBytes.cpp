#include "archive/MemberBytes.h"

#include "archive/ImageBound.h"
#include "archive/SharedZips.h"
#include "archive/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace kel {
namespace {

// Inflating ahead of the reader in steps this large keeps the lock rare.
constexpr std::uint64_t kInflateStep = std::uint64_t{4} << 20;
// Enough of a member to hold a JPEG 2000 file's header boxes.
constexpr std::uint64_t kHeadBytes = 64 << 10;

std::atomic<std::uint64_t> g_toBeInflated{0};

std::string Mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// A stored member: zip_fseek reaches any offset of an uncompressed entry.
class TStoredMemberBytes : public TInputBytes {
 public:
  TStoredMemberBytes(std::shared_ptr<const TZipArchive> archive, std::unique_ptr<TZipEntryReader> reader,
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
  std::shared_ptr<const TZipArchive> FArchive;  // outlives its reader
  std::unique_ptr<TZipEntryReader> FReader;
  std::uint64_t FSize;
  std::uint64_t FPosition = 0;
};

// A compressed member's bytes, inflated on demand into one buffer that all
// its readers share: those already inflated are read without a lock. What
// is still to come counts in BytesToBeInflated.
class TInflatedMember {
 public:
  // `head`: the member's first bytes, inflated already.
  TInflatedMember(std::shared_ptr<const TZipArchive> archive, std::unique_ptr<TZipEntryReader> reader,
                  std::uint64_t size, const std::string& head)
      : FArchive(std::move(archive)), FReader(std::move(reader)), FSize(size),
        FBytes(new unsigned char[static_cast<std::size_t>(std::max<std::uint64_t>(size, 1))]),
        FInflated(head.size()) {
    std::memcpy(FBytes.get(), head.data(), head.size());
    g_toBeInflated += FSize - head.size();
    if (head.size() == FSize) FReader.reset();  // checked whole already
  }
  ~TInflatedMember() { g_toBeInflated -= FSize - FInflated.load(); }
  TInflatedMember(const TInflatedMember&) = delete;
  TInflatedMember& operator=(const TInflatedMember&) = delete;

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
      g_toBeInflated -= inflated - FInflated.load(std::memory_order_relaxed);
      FInflated.store(inflated, std::memory_order_release);
    }
    if (!FFailure.empty()) error = FFailure;
    return FFailure.empty();
  }

  // At the end, libzip checks the entry's checksum; the reader goes then.
  void Finish() {
    char extra = 0;
    if (FReader->Read(&extra, 1) != 0) FFailure = "the zip entry is longer than it declares";
    else if (!FReader->Error().empty()) FFailure = FReader->Error();
    FReader.reset();
  }

  const std::shared_ptr<const TZipArchive> FArchive;  // outlives its reader
  std::unique_ptr<TZipEntryReader> FReader;
  const std::uint64_t FSize;
  const std::unique_ptr<unsigned char[]> FBytes;  // not zeroed: pages are had as they are inflated
  std::atomic<std::uint64_t> FInflated;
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

// The member's first bytes, or why they cannot be had. A member that they
// are all of is read to its end, where libzip checks its checksum.
bool ReadHead(TZipEntryReader& reader, const TZipEntry& entry, std::string& head, std::string& why) {
  head.resize(static_cast<std::size_t>(std::min(entry.Size, kHeadBytes)));
  std::string failure;
  char extra = 0;
  if (reader.Read(head.data(), head.size()) != head.size())
    failure = reader.Error().empty() ? "the zip entry ends early" : reader.Error();
  else if (head.size() == entry.Size && reader.Read(&extra, 1) != 0)
    failure = "the zip entry is longer than it declares";
  else if (head.size() == entry.Size && !reader.Error().empty())
    failure = reader.Error();
  if (failure.empty()) return true;
  why = "\"" + entry.Name + "\": " + failure;
  return false;
}

// Why a compressed member is not to be inflated: it declares more bytes
// than the image its header describes can need.
std::optional<std::string> UnpackedSizeRefusal(const TZipEntry& entry, const std::string& head) {
  const std::optional<TImageBound> bound = Jpeg2000ImageBound(head);
  if (!bound || entry.Size <= bound->Bytes) return std::nullopt;
  return "refused the zip's entry \"" + entry.Name + "\": it unpacks to " + Mebibytes(entry.Size) +
         ", more than its image of " + std::to_string(bound->Width) + " x " + std::to_string(bound->Height) +
         " pixels can need (" + Mebibytes(bound->Bytes) + ")";
}

// The members being read now, by their archive (which they keep open) and
// index: a zip read anew is another archive.
std::string KeyOf(const TZipArchive* archive, const TZipEntry& entry) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(archive)) + ':' + std::to_string(entry.Index);
}

std::mutex g_sharedLock;
std::map<std::string, std::weak_ptr<TInflatedMember>> g_shared;

std::unique_ptr<TInputBytes> OpenInflated(std::shared_ptr<const TZipArchive> archive, const TZipEntry& entry,
                                          std::unique_ptr<TZipEntryReader> reader, std::string& why) {
  std::string head;
  if (!ReadHead(*reader, entry, head, why)) return nullptr;
  if (const auto refusal = UnpackedSizeRefusal(entry, head)) {
    why = *refusal;
    return nullptr;
  }
  const std::string key = KeyOf(archive.get(), entry);
  std::shared_ptr<TInflatedMember> shared;
  try {
    shared = std::make_shared<TInflatedMember>(std::move(archive), std::move(reader), entry.Size, head);
  } catch (const std::bad_alloc&) {
    why = "no memory to unpack the zip entry of " + std::to_string(entry.Size) + " bytes";
    return nullptr;
  }
  g_shared[key] = shared;
  return std::make_unique<TInflatedMemberBytes>(std::move(shared));
}

}  // namespace

std::unique_ptr<TInputBytes> OpenMemberBytes(const TZipMember& member, std::string& why) {
  std::shared_ptr<const TZipArchive> archive = OpenSharedZip(member.Zip, why);
  if (!archive) return nullptr;
  const std::optional<TZipEntry> entry = archive->Find(member.Entry, why);
  if (!entry) return nullptr;
  const std::lock_guard<std::mutex> lock(g_sharedLock);
  for (auto it = g_shared.begin(); it != g_shared.end();) it = it->second.expired() ? g_shared.erase(it) : std::next(it);
  const auto found = g_shared.find(KeyOf(archive.get(), *entry));
  if (found != g_shared.end())
    if (std::shared_ptr<TInflatedMember> shared = found->second.lock())
      return std::make_unique<TInflatedMemberBytes>(std::move(shared));
  std::unique_ptr<TZipEntryReader> reader = archive->OpenEntry(*entry, why);
  if (!reader) return nullptr;
  if (entry->Stored) return std::make_unique<TStoredMemberBytes>(std::move(archive), std::move(reader), entry->Size);
  return OpenInflated(std::move(archive), *entry, std::move(reader), why);
}

std::uint64_t BytesToBeInflated() { return g_toBeInflated.load(); }

}  // namespace kel
