// Splitting a pass over an image's rows among the cores.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace kel {

// The most cores this process uses; 0: every core. Set once at start (a
// command's --threads), before any work begins.
inline std::atomic<unsigned> g_coreLimit{0};

inline void SetCoreLimit(unsigned cores) { g_coreLimit = cores; }

// The cores this process may use: those of the machine, at least one, and
// no more than SetCoreLimit allows. The decoders, the writers and the drawing
// all take their thread counts from here.
inline unsigned CoreCount() {
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  const unsigned limit = g_coreLimit;
  return limit ? std::min(machine, limit) : machine;
}

// Calls body(first, last) for consecutive bands of rows [first, last) that
// together cover [0, rows), one band a thread (the calling thread takes the
// first), and returns when all are done. Bands are never smaller than
// `minimumRows`, so small images stay on one thread. `body` must not throw.
template <typename TBody>
void ForEachRowBand(std::int32_t rows, unsigned threads, std::int32_t minimumRows, const TBody& body) {
  if (rows <= 0) return;
  const auto wanted = std::max<std::int64_t>(1, std::min<std::int64_t>(threads, rows / std::max(1, minimumRows)));
  const auto bandRows = static_cast<std::int32_t>((rows + wanted - 1) / wanted);
  std::vector<std::thread> helpers;
  std::int32_t first = bandRows;
  for (; first < rows; first += bandRows) {
    const std::int32_t last = std::min(rows, first + bandRows);
    try {
      helpers.emplace_back([&body, first, last] { body(first, last); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the calling thread does the rest
    }
  }
  body(0, std::min(rows, bandRows));
  if (first < rows) body(first, rows);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace kel
