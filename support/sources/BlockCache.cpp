/*
 * Keeps at most FCapacity blocks in a list ordered by latest use, with an index into its nodes,
 * and drops the least recently used.
 */
#include "sources/BlockCache.h"

namespace kel {

const std::string* TBlockCache::Find(std::uint64_t block) {
  const auto found = FIndex.find(block);
  if (found == FIndex.end()) return nullptr;
  // Splicing relinks the node, so the iterator in FIndex stays valid.
  FEntries.splice(FEntries.begin(), FEntries, found->second);
  return &found->second->second;
}

void TBlockCache::Put(std::uint64_t block, std::string bytes) {
  if (FCapacity == 0) return;
  if (const auto found = FIndex.find(block); found != FIndex.end()) {
    FEntries.erase(found->second);
    FIndex.erase(found);
  }
  FEntries.emplace_front(block, std::move(bytes));
  FIndex[block] = FEntries.begin();
  if (FEntries.size() > FCapacity) {
    FIndex.erase(FEntries.back().first);
    FEntries.pop_back();
  }
}

}  // namespace kel
