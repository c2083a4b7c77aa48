// A zip file opened read-only through libzip, from a path or from memory:
// its entry names, an entry found by its exact name, an entry read whole or
// piece by piece. Entries that could write outside a folder if unpacked, or
// whose declared size no band file can have, are refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct zip;
struct zip_file;
struct zip_source;

namespace kel {

// Limits on what an entry may declare. A product zip is about 1 GB and a
// 10 m band in it about 120 MB, so 4 GiB is no band. JPEG 2000 is already
// compressed: deflate barely shrinks it, metadata XML shrinks some 20:1; an
// entry of more than 8 MiB that claims to grow over 100:1 is a zip bomb.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{4} << 30;
constexpr std::uint64_t kMaxEntryRatio = 100;
constexpr std::uint64_t kRatioCheckedAbove = std::uint64_t{8} << 20;

// Why an entry of that name is not to be read: empty, absolute, with a drive
// letter or a backslash, or climbing out through "..". None when it may.
std::optional<std::string> EntryNameRefusal(const std::string& name);

// Why an entry declaring `size` bytes packed into `compressedSize` is not to
// be read. None when it may.
std::optional<std::string> EntrySizeRefusal(std::uint64_t size, std::uint64_t compressedSize);

struct TZipEntry {
  std::string Name;
  std::uint64_t Index = 0;
  std::uint64_t Size = 0;  // uncompressed, as declared
  std::uint64_t CompressedSize = 0;
  bool Stored = false;  // kept without compression: readable at any offset
};

class TZipArchive;

// One entry opened for reading; valid while its archive is open. Readers of
// one archive may read on several threads at once.
class TZipEntryReader {
 public:
  ~TZipEntryReader();
  TZipEntryReader(const TZipEntryReader&) = delete;
  TZipEntryReader& operator=(const TZipEntryReader&) = delete;

  // Up to `n` bytes from the current offset; fewer only at the entry's end
  // or on a failure (damaged data, a wrong checksum), which Error() tells.
  std::size_t Read(void* buffer, std::size_t n);
  // Moves to `offset`; only a stored entry can.
  bool Seek(std::uint64_t offset);
  const std::string& Error() const { return FError; }

 private:
  friend class TZipArchive;
  TZipEntryReader(zip_file* file, std::mutex& lock) : FFile(file), FLock(lock) {}
  bool Fail(const std::string& what);
  zip_file* FFile;
  std::mutex& FLock;  // the archive's
  std::string FError;
};

// Every call may come from any thread: libzip's handle of a zip is not to
// be used by two at once, so each call on it, and on the entries read from
// it, holds the archive's lock.
class TZipArchive {
 public:
  TZipArchive();
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Opens the zip file at `path`, or one held in `bytes`. False, with `why`
  // ("not a zip file", "damaged zip: ...", "cannot open ..."), when not.
  bool Open(const std::string& path, std::string& why);
  bool OpenBuffer(std::string bytes, std::string& why);

  // Every entry's name as stored, refused ones too.
  std::vector<std::string> Names() const;

  // The entry of exactly that name; none, with `why`, when there is none or
  // it is refused.
  std::optional<TZipEntry> Find(const std::string& name, std::string& why) const;

  std::unique_ptr<TZipEntryReader> OpenEntry(const TZipEntry& entry, std::string& why) const;

  // The whole entry, refused when it declares more than `limit` bytes.
  bool Read(const TZipEntry& entry, std::uint64_t limit, std::string& bytes, std::string& why) const;

 private:
  bool OpenSource(zip_source* source, const std::string& head, std::string& why);
  void Close();

  zip* FArchive = nullptr;
  std::string FBuffer;  // the zip opened from memory
  mutable std::mutex FLock;
};

}  // namespace kel
