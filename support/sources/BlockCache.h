// The most recently used blocks of a remote file, so that the many small
// reads of a TIFF or JPEG 2000 reader near one another cost one request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace kel {

class TBlockCache {
 public:
  explicit TBlockCache(std::size_t capacity) : FCapacity(capacity) {}

  // The block, made the most recent; null when it is not held.
  const std::string* Find(std::uint64_t block);

  // Holds `bytes` as the block, dropping the least recent beyond capacity.
  void Put(std::uint64_t block, std::string bytes);

 private:
  using TEntries = std::list<std::pair<std::uint64_t, std::string>>;
  std::size_t FCapacity;
  TEntries FEntries;  // most recent first
  std::unordered_map<std::uint64_t, TEntries::iterator> FIndex;
};

}  // namespace kel
