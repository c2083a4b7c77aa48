// Row bands must cover every row exactly once, whatever the thread count.
#include "core/ParallelRows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(ParallelRows, BandsCoverEveryRowOnceAndRespectTheMinimum) {
  struct Case {
    std::int32_t rows;
    unsigned threads;
    std::int32_t minimum;
    std::size_t bands;
  };
  // The expected bands are the smaller of the thread count, with 0 taken as 1, and rows / minimum
  // rounded down: at a minimum of 256, 511 rows give 1 band, 512 give 2, and 1000 rows with 8
  // threads give 3.
  const Case cases[] = {
      {0, 2, 1, 0},       {1, 2, 1, 1},      {7, 3, 1, 3},      {10980, 2, 256, 2}, {511, 2, 256, 1},
      {512, 2, 256, 2},   {1000, 8, 256, 3}, {1000, 1, 1, 1},   {5, 0, 1, 1},       {3, 16, 1, 3},
  };
  for (const Case& c : cases) {
    std::mutex lock;
    std::vector<int> seen(static_cast<std::size_t>(c.rows), 0);
    std::set<std::thread::id> threads;
    std::size_t bands = 0;
    kel::ForEachRowBand(c.rows, c.threads, c.minimum, [&](std::int32_t first, std::int32_t last) {
      // Bands may run at the same time, and all of them write to the counters and the set.
      std::lock_guard<std::mutex> guard(lock);
      ++bands;
      threads.insert(std::this_thread::get_id());
      for (std::int32_t y = first; y < last; ++y) ++seen[static_cast<std::size_t>(y)];
    });
    const std::string what = std::to_string(c.rows) + " rows, " + std::to_string(c.threads) + " threads";
    EXPECT_EQ(bands, c.bands) << what;
    // The set holds a thread's id once, so a thread that ran two bands would leave it smaller than
    // the band count.
    EXPECT_EQ(threads.size(), c.bands) << what << ": one thread a band";
    for (std::size_t y = 0; y < seen.size(); ++y) ASSERT_EQ(seen[y], 1) << what << ", row " << y;
  }
}

// --threads caps the cores; it never gives more than the machine has.
TEST(ParallelRows, ACoreLimitCapsTheCoreCountAndNeverRaisesIt) {
  // hardware_concurrency() may return 0 when the count is unknown.
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  const struct {
    unsigned limit;
    unsigned cores;
  } cases[] = {{0, machine}, {1, 1}, {machine, machine}, {machine + 7, machine}};
  for (const auto& c : cases) {
    kel::SetCoreLimit(c.limit);
    EXPECT_EQ(kel::CoreCount(), c.cores) << "limit " << c.limit;
  }
  // The limit outlasts the call that sets it, so 0, which means no cap, is put back for later
  // tests.
  kel::SetCoreLimit(0);
}

}  // namespace
