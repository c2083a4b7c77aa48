// Times BuildChannelLut on a synthetic full Sentinel-2 tile: 10980 x 10980
// samples of realistic reflectances (1000..12000, smooth fields plus noise)
// with a 500-column strip of no-data 0 on the left, as at a swath edge.
// Prints the best and median of several runs in milliseconds.
#include "conversion/ChannelStretch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::int32_t kSide = 10980;
constexpr std::int32_t kNoDataColumns = 500;
constexpr int kRuns = 7;

std::vector<std::uint16_t> SyntheticTile() {
  std::vector<std::uint16_t> tile(static_cast<std::size_t>(kSide) * kSide);
  std::uint32_t state = 2463534242u;
  for (std::int32_t y = 0; y < kSide; ++y) {
    std::uint16_t* row = tile.data() + static_cast<std::size_t>(y) * kSide;
    for (std::int32_t x = 0; x < kSide; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int field = 1000 + ((x / 37 + y / 53) * 97) % 10000;  // fields of slowly varying value
      const int value = field + static_cast<int>(state % 1001);   // plus noise
      row[x] = x < kNoDataColumns ? 0 : static_cast<std::uint16_t>(std::min(value, 12000));
    }
  }
  return tile;
}

}  // namespace

int main() {
  const std::vector<std::uint16_t> tile = SyntheticTile();
  const orbicast::TSampleRows rows = orbicast::PackedRows(tile.data(), kSide, kSide);
  const orbicast::TPlainConversionSettings settings;  // first-start limits and gamma
  orbicast::TChannelLimits limits;
  orbicast::TLut16to8 lut{};

  std::vector<double> ms;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    orbicast::BuildChannelLut(rows, settings, limits, lut);
    const auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("BuildChannelLut, %d x %d samples, %d runs: best %.1f ms, median %.1f ms (limits %d-%d)\n", kSide,
              kSide, kRuns, ms.front(), ms[ms.size() / 2], limits.Min, limits.Max);
  return 0;
}
