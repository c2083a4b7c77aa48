// A channel counted tile by tile, from several threads at once, must give
// exactly the counts of one pass over the whole channel; a drawing that
// passes its rows lets a tile in only once its rows are behind it.
#include "CountingFixtures.h"
#include "conversion/MaskedLimits.h"
#include "conversion/TileCounts.h"
#include "core/RowGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct TTile {
  std::int32_t left, top, right, bottom;
};

// The channel cut into tiles of tileWidth x tileHeight, the grid starting
// `shift` pixels up and left of the channel (a crop across tile edges).
std::vector<TTile> Tiles(std::int32_t width, std::int32_t height, std::int32_t tileWidth, std::int32_t tileHeight,
                         std::int32_t shift) {
  std::vector<TTile> tiles;
  for (std::int32_t top = -shift; top < height; top += tileHeight)
    for (std::int32_t left = -shift; left < width; left += tileWidth)
      tiles.push_back({std::max(0, left), std::max(0, top), std::min(width, left + tileWidth),
                       std::min(height, top + tileHeight)});
  return tiles;
}

// Counts the tiles on `threads` threads, each taking the next tile.
void CountOnThreads(orbicast::TTileCounts& counts, const std::vector<TTile>& tiles, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      for (std::size_t t = next++; t < tiles.size(); t = next++)
        counts.Count(tiles[t].left, tiles[t].top, tiles[t].right, tiles[t].bottom);
    });
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

TEST(TileCounts, MergedCountsEqualOnePassOverTheChannel) {
  const std::int32_t bufferWidth = 410, bufferHeight = 300;
  const std::vector<std::uint16_t> buffer = PatternSamples(bufferWidth, bufferHeight);
  const kel::TCloudMask mask = PatternMask(140, 100);
  const struct {
    const char* what;
    std::int32_t left, top, width, height, tileWidth, tileHeight, shift;
    unsigned threads;
    bool masked;
  } cases[] = {
      {"one tile", 0, 0, 410, 300, 512, 512, 0, 1, false},
      {"tiles that do not divide it, 3 threads", 0, 0, 410, 300, 64, 48, 0, 3, true},
      {"a crop across tile edges", 17, 5, 300, 250, 64, 64, 23, 2, true},
      {"single rows and columns", 1, 2, 130, 90, 1, 7, 0, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const orbicast::TSampleRows rows =
        orbicast::PackedRows(buffer.data(), bufferWidth, bufferHeight).Region(c.left, c.top, c.width, c.height);
    const kel::TMaskOnPicture onPicture(mask, 3, 1, c.left, c.top);
    orbicast::TTileCounts counts(rows, c.masked ? std::optional(onPicture) : std::nullopt);
    CountOnThreads(counts, Tiles(c.width, c.height, c.tileWidth, c.tileHeight, c.shift), c.threads);
    const std::optional<orbicast::TChannelCounts> merged = counts.Merged();
    ASSERT_TRUE(merged);

    kel::THistogramCells all(orbicast::kHistogramCells, 0);
    orbicast::CountSamples(rows, all.data());
    all[0] = 0;
    EXPECT_EQ(merged->All, all);
    ASSERT_EQ(merged->Kept.has_value(), c.masked);
    if (!c.masked) continue;
    kel::THistogramCells kept(orbicast::kHistogramCells, 0);
    orbicast::CountKeptSamples(rows, onPicture, kept);
    EXPECT_EQ(*merged->Kept, kept);
  }
}

// Counts of part of the channel are no counts of the channel.
TEST(TileCounts, GivesNoCountsUnlessEverySampleWasCounted) {
  const std::vector<std::uint16_t> buffer = PatternSamples(100, 80);
  const orbicast::TSampleRows rows = orbicast::PackedRows(buffer.data(), 100, 80);
  orbicast::TTileCounts counts(rows, std::nullopt);
  EXPECT_FALSE(counts.Merged());
  counts.Count(0, 0, 100, 40);
  EXPECT_FALSE(counts.Merged());
  counts.Count(0, 40, 100, 80);
  EXPECT_TRUE(counts.Merged());
}

// The limits from the counts made beforehand are those counted afterwards,
// masked or not. (A third of the pattern's pixels is clear: enough rows
// for more than 65536 clear samples.)
TEST(TileCounts, GiveTheLimitsOfTheWholeChannel) {
  const std::vector<std::uint16_t> buffer = PatternSamples(410, 720);
  const orbicast::TSampleRows rows = orbicast::PackedRows(buffer.data(), 410, 720);
  const kel::TCloudMask mask = PatternMask(140, 240);
  const kel::TMaskOnPicture onPicture(mask, 3);
  orbicast::TTileCounts counts(rows, onPicture);
  CountOnThreads(counts, Tiles(410, 720, 64, 64, 0), 2);
  const std::optional<orbicast::TChannelCounts> merged = counts.Merged();
  ASSERT_TRUE(merged);
  orbicast::TPlainConversionSettings settings;
  orbicast::TChannelLimits before, after;
  orbicast::TLut16to8 lutBefore{}, lutAfter{};
  orbicast::BuildChannelLut(rows, &merged->All, settings, before, lutBefore);
  orbicast::BuildChannelLut(rows, settings, after, lutAfter);
  EXPECT_EQ(before.Min, after.Min);
  EXPECT_EQ(before.Max, after.Max);
  EXPECT_TRUE(lutBefore == lutAfter);
  ASSERT_EQ(orbicast::BuildMaskedChannelLut(rows, onPicture, settings, before, lutBefore, &*merged),
            orbicast::TMaskedOutcome::MaskUsed);
  ASSERT_EQ(orbicast::BuildMaskedChannelLut(rows, onPicture, settings, after, lutAfter), orbicast::TMaskedOutcome::MaskUsed);
  EXPECT_EQ(before.Min, after.Min);
  EXPECT_EQ(before.Max, after.Max);
  EXPECT_NE(before.Max, 0);
  EXPECT_TRUE(lutBefore == lutAfter);
}

// A writer waits until the reader has passed the rows it wants, and no longer.
TEST(RowGate, LetsAWriterInOnlyBehindTheReader) {
  kel::TRowGate gate;
  gate.WaitFor(1000);  // open as made
  gate.Close();
  std::atomic<std::int64_t> passedWhenIn{-1};
  std::thread writer([&] {
    gate.WaitFor(300);
    passedWhenIn = gate.Passed();
  });
  for (std::int64_t rows = 100; rows <= 400; rows += 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (rows < 300) {
      EXPECT_EQ(passedWhenIn, -1) << "in before the reader passed " << rows << " rows";
    }
    gate.Pass(rows);
  }
  writer.join();
  EXPECT_GE(passedWhenIn, 300);
  gate.Pass(10);  // never back
  EXPECT_EQ(gate.Passed(), 400);
  gate.Open();
  gate.WaitFor(1 << 30);
}
