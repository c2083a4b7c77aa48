/*
 * Serves reads at any offset from whole blocks, taken from the cache or fetched in runs. Open
 * finds and, where needed, signs the location, then fetches the first block to learn the size that
 * later clipping and checks rely on. ReadAt and ReadRanges look in the cache first and send runs
 * of missing blocks through FetchBlocks, which hands them to Keep. Fail records an error in the
 * instance and for the thread.
 */
#include "sources/RemoteFile.h"

#include "sources/BlockCache.h"
#include "sources/PcSigning.h"
#include "sources/RangeFetcher.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kel {
namespace {

// Copies what `fetched` holds of [offset, offset + n) to `buffer`.
void CopyOut(const std::string& bytes, std::uint64_t start, std::uint64_t offset, std::size_t n, char* buffer) {
  // Both ranges are half-open and may overlap partly or not at all. With bytes of 100 to 200 and a
  // request for 150 to 250, 50 bytes go from position 50 of the source to the start of the buffer.
  const std::uint64_t from = std::max(start, offset), to = std::min(start + bytes.size(), offset + n);
  if (from < to) std::memcpy(buffer + (from - offset), bytes.data() + (from - start), to - from);
}

TRemoteFailure Lasting(const std::string& shown, const std::string& reason) {
  return RemoteFailure(ERemoteFailure::Lasting, shown, reason);
}

std::unique_ptr<TRemoteFile> NoFile(const TRemoteFailure& failure) {
  NoteRemoteFailure(failure);
  return nullptr;
}

}  // namespace

// FRequestBlocks is computed from FBlockBytes, so FBlockBytes must stay declared before it in the
// class. The defaults give 16 MiB / 256 KiB = 64 blocks a request; both values are held to at
// least 1, which keeps the divisions valid and every run non-empty.
TRemoteFile::TRemoteFile(std::unique_ptr<TRangeFetcher> fetcher, const TRemoteOptions& options)
    : FFetcher(std::move(fetcher)),
      FCache(std::make_unique<TBlockCache>(options.CachedBlocks)),
      FBlockBytes(std::max<std::size_t>(options.BlockBytes, 1)),
      FCachedBlocks(options.CachedBlocks),
      FRequestBlocks(std::max<std::uint64_t>(options.MaxRequestBytes / FBlockBytes, 1)) {}

// Defined here because the header only declares TRangeFetcher and TBlockCache, and unique_ptr
// needs the complete types to delete them.
TRemoteFile::~TRemoteFile() = default;

namespace {

// Where the bytes of `url` are fetched, signed when it is a Planetary
// Computer blob of a known collection.
std::optional<TRemoteLocation> Located(const std::string& url, const TRemoteOptions& options,
                                       TRemoteFailure& failure) {
  std::string why;
  std::optional<TRemoteLocation> location = LocateRemote(url, why);
  if (!location) {
    failure = Lasting(ShownUrl(url), why);
    return std::nullopt;
  }
  // A collection given in the options wins over one noted for the URL; with neither, the location
  // is used unsigned.
  const std::string collection = options.Collection.empty() ? NotedCollection(url) : options.Collection;
  if (NeedsPcToken(url) && !collection.empty() &&
      !SignPcHref(*location, collection, options.Limits, options.Retry, failure)) {
    return std::nullopt;
  }
  return location;
}

}  // namespace

std::unique_ptr<TRemoteFile> TRemoteFile::Open(const std::string& url, const TRemoteOptions& options,
                                               TRemoteFailure& failure) {
  std::optional<TRemoteLocation> location = Located(url, options, failure);
  if (!location) return NoFile(failure);
  std::unique_ptr<TRemoteFile> file(
      new TRemoteFile(std::make_unique<TRangeFetcher>(std::move(*location), options.Limits, options.Retry), options));
  TFetchedRange head;
  // Fetch takes an inclusive last byte, hence the - 1 here and in FetchBlocks.
  if (!file->FFetcher->Fetch(0, file->FBlockBytes - 1, head, failure)) return NoFile(failure);
  if (!head.FileSize) {
    failure = Lasting(file->FFetcher->Location().Shown, "the server does not tell the file's size");
    return NoFile(failure);
  }
  // The size must be set before Keep, which compares against it to tell a short last block of the
  // file from a block that was only partly fetched.
  file->FSize = *head.FileSize;
  file->Keep(head);
  return file;
}

bool TRemoteFile::Fail(TRemoteFailure failure) {
  NoteRemoteFailure(failure);
  FFailure = std::move(failure);
  return false;
}

// Fetches whole blocks `first` to `last`; a file that changed size since it
// was opened is refused, as its blocks no longer fit together.
bool TRemoteFile::FetchBlocks(std::uint64_t first, std::uint64_t last, TFetchedRange& fetched) {
  TRemoteFailure failure;
  const std::uint64_t end = std::min((last + 1) * FBlockBytes, FSize);
  if (!FFetcher->Fetch(first * FBlockBytes, end - 1, fetched, failure)) return Fail(failure);
  // An answer that gives no size passes this check.
  if (fetched.FileSize && *fetched.FileSize != FSize) {
    return Fail(Lasting(FFetcher->Location().Shown, "the file changed size while it was read (from " +
                                                        std::to_string(FSize) + " to " +
                                                        std::to_string(*fetched.FileSize) + " bytes)"));
  }
  Keep(fetched);
  return true;
}

// Keeps the whole blocks of `fetched`, the last ones when there are more
// than the cache holds.
void TRemoteFile::Keep(const TFetchedRange& fetched) {
  const std::uint64_t end = fetched.Start + fetched.Bytes.size();
  // Only blocks that lie wholly in the fetch are kept, so the start rounds up and the stop rounds
  // down, except at the end of the file. With blocks of 100, bytes 100 to 250 give blocks 1 and 2
  // when the file ends at 250, but block 1 alone when it goes on.
  std::uint64_t first = (fetched.Start + FBlockBytes - 1) / FBlockBytes;
  const std::uint64_t stop = end == FSize ? (end + FBlockBytes - 1) / FBlockBytes : end / FBlockBytes;
  if (stop > first + FCachedBlocks) first = stop - FCachedBlocks;
  for (std::uint64_t block = first; block < stop; ++block) {
    const std::uint64_t from = block * FBlockBytes - fetched.Start;
    FCache->Put(block, fetched.Bytes.substr(from, std::min(FBlockBytes, end - block * FBlockBytes)));
  }
}

std::size_t TRemoteFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  // Cleared on each read, so a short count with no Failure() means the end of the file.
  FFailure.reset();
  if (offset >= FSize) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, FSize - offset));
  char* out = static_cast<char*>(buffer);
  const std::uint64_t lastBlock = (offset + n - 1) / FBlockBytes;
  for (std::uint64_t block = offset / FBlockBytes; block <= lastBlock;) {
    if (const std::string* held = FCache->Find(block)) {
      CopyOut(*held, block * FBlockBytes, offset, n, out);
      ++block;
      continue;
    }
    // The run stops at the last block wanted, at the request limit, or before a block the cache
    // already holds.
    std::uint64_t runEnd = block;  // the missing blocks that follow, in one request
    while (runEnd < lastBlock && runEnd - block + 1 < FRequestBlocks && !FCache->Find(runEnd + 1)) ++runEnd;
    TFetchedRange fetched;
    // Blocks are filled in order, so what precedes the failed block is good. With blocks of 100
    // and an offset of 150, a failure at block 2 returns 50 and one at block 1 returns 0.
    if (!FetchBlocks(block, runEnd, fetched)) return block * FBlockBytes > offset ? block * FBlockBytes - offset : 0;
    CopyOut(fetched.Bytes, fetched.Start, offset, n, out);
    block = runEnd + 1;
  }
  return n;
}

bool TRemoteFile::ReadRanges(std::size_t count, void* const* buffers, const std::uint64_t* offsets,
                             const std::size_t* sizes) {
  FFailure.reset();
  // What the cache holds is copied first, before fetches push it out.
  std::set<std::uint64_t> missing;
  for (std::size_t i = 0; i < count; ++i) {
    if (sizes[i] == 0) continue;
    // Compared by subtraction, as offset plus size could wrap around. Ranges before the bad one
    // may already have bytes copied to their buffers.
    if (offsets[i] > FSize || sizes[i] > FSize - offsets[i]) {
      return Fail(Lasting(FFetcher->Location().Shown, "a read of " + std::to_string(sizes[i]) + " bytes at " +
                                                          std::to_string(offsets[i]) + " goes past the end of the file"));
    }
    const std::uint64_t last = (offsets[i] + sizes[i] - 1) / FBlockBytes;
    for (std::uint64_t block = offsets[i] / FBlockBytes; block <= last; ++block) {
      if (const std::string* held = FCache->Find(block))
        CopyOut(*held, block * FBlockBytes, offsets[i], sizes[i], static_cast<char*>(buffers[i]));
      else
        missing.insert(block);
    }
  }
  // Runs of neighbouring missing blocks, each one request, handed to every
  // range it overlaps.
  for (auto block = missing.begin(); block != missing.end();) {
    const std::uint64_t first = *block;
    std::uint64_t last = first;
    // The set is sorted and free of duplicates, so neighbours follow one another: missing blocks
    // 3, 4, 5 and 9 become requests for 3 to 5 and for 9, and ranges that share a block cause one
    // fetch of it.
    for (++block; block != missing.end() && *block == last + 1 && last - first + 1 < FRequestBlocks; ++block) ++last;
    TFetchedRange fetched;
    if (!FetchBlocks(first, last, fetched)) return false;
    // Copied from the fetch and not from the cache, which may hold fewer blocks than the run.
    for (std::size_t i = 0; i < count; ++i)
      if (sizes[i] > 0) CopyOut(fetched.Bytes, fetched.Start, offsets[i], sizes[i], static_cast<char*>(buffers[i]));
  }
  return true;
}

}  // namespace kel
