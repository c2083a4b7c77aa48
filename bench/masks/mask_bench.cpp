// bench-cloudmask: what leaving clouds out of the limits costs, part by part.
//   bench-cloudmask read MASK.jp2 [RUNS]   reading a whole mask (header, decode
//                                          on all cores, states)
//   bench-cloudmask count [RUNS]           one channel's limits and table on a
//                                          full 10980 x 10980 tile, plain and
//                                          with a 5490 x 5490 mask under it
// Prints the best and median of the runs in milliseconds.
#include "conversion/ChannelStretch.h"
#include "conversion/MaskedLimits.h"
#include "core/ParallelRows.h"
#include "masks/CloudMaskReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr std::int32_t kSide = 10980;

struct TTimes {
  double best, median;
};

// Runs the work repeatedly and sorts the times, so the best is the first and the median the middle
// one: index 2 of 5 runs. With an even number it is the upper of the two middle values.
TTimes Time(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

int Read(const char* path, int runs) {
  std::size_t clear = 0;
  // The reader is made anew inside the timed work, so each run pays for opening the file and its
  // header again. The work returns nothing, hence a failure ends the process on the spot.
  const TTimes times = Time(runs, [&] {
    kel::TCloudMaskReader reader;
    if (!reader.Open(path)) {
      std::fprintf(stderr, "%s\n", reader.Error().c_str());
      std::exit(1);
    }
    const std::optional<kel::TCloudMask> mask = reader.Read(kel::CoreCount());
    if (!mask) {
      std::fprintf(stderr, "%s\n", reader.Error().c_str());
      std::exit(1);
    }
    // Reset in each run, so the printed number is that of one mask and not the sum over the runs.
    // The counting loop is itself part of the time measured.
    clear = 0;
    for (std::uint32_t y = 0; y < mask->Height(); ++y)
      for (std::uint32_t x = 0; x < mask->Width(); ++x) clear += mask->At(x, y) == kel::TCloudState::Clear;
  });
  std::printf("read %s on %u cores, %d runs: best %.1f ms, median %.1f ms (%zu clear pixels)\n", path,
              kel::CoreCount(), runs, times.best, times.median, clear);
  return 0;
}

int Count(int runs) {
  std::vector<std::uint16_t> tile(static_cast<std::size_t>(kSide) * kSide);
  // A fixed seed gives the same tile at every start, which keeps runs comparable. It must not be
  // 0, as the xorshift steps below would then yield only zeros.
  std::uint32_t state = 2463534242u;
  for (std::size_t i = 0; i < tile.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // i % kSide is the column, so columns 0 to 499 of every row are no-data 0 and the rest hold
    // 1000 to 11999.
    tile[i] = static_cast<std::uint16_t>(i % kSide < 500 ? 0 : 1000 + state % 11000);
  }
  kel::TCloudMask mask("synthetic", kSide / 2, kSide / 2);
  // Blocks of 300 x 200 mask pixels, three of every five left out along a row. At x = 700, y = 500
  // the sum is 2 + 2 = 4, which is clear; at x = 900 it is 3 + 2 = 5, remainder 0, which is left
  // out.
  for (std::uint32_t y = 0; y < mask.Height(); ++y)
    for (std::uint32_t x = 0; x < mask.Width(); ++x)
      mask.Set(x, y, ((x / 300 + y / 200) % 5 < 3) ? kel::TCloudState::LeftOut : kel::TCloudState::Clear);
  const orbicast::TSampleRows rows = orbicast::PackedRows(tile.data(), kSide, kSide);
  const orbicast::TPlainConversionSettings settings;
  // Kept apart so that both pairs of limits can be printed; the table is shared, as its contents
  // are not looked at.
  orbicast::TChannelLimits plainLimits, maskedLimits;
  orbicast::TLut16to8 lut{};
  const TTimes plain = Time(runs, [&] { orbicast::BuildChannelLut(rows, settings, plainLimits, lut); });
  // Two picture samples to a mask pixel each way: 5490 x 2 = 10980, the tile's side.
  const kel::TMaskOnPicture onPicture(mask, 2);
  // Same samples and settings as the plain runs, so the difference between the two times is what
  // the mask costs.
  const TTimes masked = Time(runs, [&] { orbicast::BuildMaskedChannelLut(rows, onPicture, settings, maskedLimits, lut); });
  kel::TCloudCounts counts;
  const TTimes states = Time(runs, [&] { counts = kel::CountStates(onPicture, kSide, kSide); });
  std::printf("one channel, %d x %d, %d runs, %u cores:\n", kSide, kSide, runs, kel::CoreCount());
  std::printf("  plain limits:  best %.1f ms, median %.1f ms (%d-%d)\n", plain.best, plain.median, plainLimits.Min,
              plainLimits.Max);
  std::printf("  masked limits: best %.1f ms, median %.1f ms (%d-%d)\n", masked.best, masked.median,
              maskedLimits.Min, maskedLimits.Max);
  std::printf("  mask states under the picture: best %.1f ms, median %.1f ms (%llu left out)\n", states.best,
              states.median, static_cast<unsigned long long>(counts.LeftOut));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first, so argv[1] and argv[2] are read only when given.
  if (argc >= 3 && !std::strcmp(argv[1], "read")) return Read(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
  if (argc >= 2 && !std::strcmp(argv[1], "count")) return Count(argc > 2 ? std::atoi(argv[2]) : 5);
  std::fprintf(stderr,
               "usage: bench-cloudmask read MASK.jp2 [RUNS]\n"
               "       bench-cloudmask count [RUNS]\n");
  return 2;
}
