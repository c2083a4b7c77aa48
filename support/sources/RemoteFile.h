// A file named by a URL (http://, https://, s3://bucket/key), read at any
// offset with HTTP range requests: only the bytes asked for, rounded out to
// blocks of a few hundred KiB, the most recent of which are kept, so a
// reader's many small reads near one another cost one request. Opening
// fetches the first block, which tells the size too. Passing failures are
// retried (Retrying.h); every failure names the URL, says whether it may
// pass (RemoteFailure.h), and is noted for the thread. One thread at a time
// reads an instance; each instance has its own connection.
#pragma once

#include "sources/HttpSession.h"
#include "sources/RemoteFailure.h"
#include "sources/Retrying.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kel {

struct TRemoteOptions {
  // A STAC item's collection: signs Planetary Computer blob hrefs with its
  // token (PcSigning.h). Empty: the one noted for the href, if any
  // (NoteHrefCollection), else hrefs are read as they are.
  std::string Collection;
  std::size_t BlockBytes = 256 * 1024;
  std::size_t CachedBlocks = 16;
  // The most one request asks for: a long read becomes a few requests, so
  // a body cut short near its end costs a retry of no more than this.
  std::size_t MaxRequestBytes = 16 << 20;
  TRetryPolicy Retry;
  THttpLimits Limits;
};

class TRangeFetcher;
class TBlockCache;
struct TFetchedRange;

class TRemoteFile {
 public:
  // None, with `failure`, when the URL cannot be read.
  static std::unique_ptr<TRemoteFile> Open(const std::string& url, const TRemoteOptions& options, TRemoteFailure& failure);
  ~TRemoteFile();

  std::uint64_t Size() const { return FSize; }

  // Up to `n` bytes from `offset`: fewer only at the end of the file, or on
  // a failure, which Failure() then tells until the next read.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n);

  // `sizes[i]` bytes from `offsets[i]` to `buffers[i]`, for each of
  // `count` ranges at once: the blocks they miss are fetched in as few
  // requests as they allow, neighbouring blocks together, so the tiles of a
  // row of a COG cost one request rather than one each. False, with
  // Failure() set, when a range lies past the end or a fetch failed.
  bool ReadRanges(std::size_t count, void* const* buffers, const std::uint64_t* offsets, const std::size_t* sizes);

  const std::optional<TRemoteFailure>& Failure() const { return FFailure; }

 private:
  TRemoteFile(std::unique_ptr<TRangeFetcher> fetcher, const TRemoteOptions& options);
  bool FetchBlocks(std::uint64_t first, std::uint64_t last, TFetchedRange& fetched);
  void Keep(const TFetchedRange& fetched);
  bool Fail(TRemoteFailure failure);

  std::unique_ptr<TRangeFetcher> FFetcher;
  std::unique_ptr<TBlockCache> FCache;
  std::uint64_t FBlockBytes;
  std::uint64_t FSize = 0;
  std::size_t FCachedBlocks;
  std::uint64_t FRequestBlocks;
  std::optional<TRemoteFailure> FFailure;
};

}  // namespace kel
