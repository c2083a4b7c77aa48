// A channel's histograms counted as its tiles decode, on the decoding
// threads: each thread counts into cells of its own, and the cells are summed
// once the decode is done, so the counts are exactly those of one pass over
// the whole channel, made while the cores were busy anyway.
#pragma once

#include "conversion/ChannelStretch.h"
#include "masks/CloudMask.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orbicast {

class TTileCounts {
 public:
  // Counts of `channel`'s samples; with `mask` (under the channel, as
  // TCloudMaskRun::MaskToCount gives it) those it keeps too.
  TTileCounts(const TSampleRows& channel, std::optional<kel::TMaskOnPicture> mask);

  // Counts the samples of the channel's rectangle [left, right) x [top,
  // bottom), which are in place; from any thread, tiles never overlapping.
  void Count(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

  // The counts summed (cell 0 not counted); none unless the rectangles
  // counted cover every sample of the channel.
  std::optional<TChannelCounts> Merged() const;

 private:
  struct TCells {
    std::vector<std::int32_t> All, Kept;
  };
  std::unique_ptr<TCells> Take();
  void GiveBack(std::unique_ptr<TCells> cells);

  TSampleRows FChannel;
  std::optional<kel::TMaskOnPicture> FMask;
  std::mutex FLock;
  std::vector<std::unique_ptr<TCells>> FFree;   // the cells no thread is counting into
  std::atomic<std::int64_t> FSamples{0};
};

}  // namespace orbicast
