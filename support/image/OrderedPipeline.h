// Piece-wise work whose results must be used in order (compressed pieces of
// one file): pieces are made side by side and handed over one after another.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kel {

// Produces pieces 0 .. count-1 on `threads` workers and hands each to
// `consume` on the calling thread in order, with at most a few pieces waiting,
// so memory stays bounded however large the image. False when a piece could
// not be made (`produce` threw) or `consume` returned false; the remaining
// pieces are dropped.
template <typename TPiece>
bool ProduceInOrder(std::size_t count, unsigned threads, const std::function<TPiece(std::size_t)>& produce,
                    const std::function<bool(std::size_t, TPiece&)>& consume) {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::optional<TPiece>> ready(count);
  std::size_t next = 0, consumed = 0;
  bool stop = false;
  const std::size_t ahead = 2 * std::size_t{threads};
  auto work = [&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stop || next >= count || next < consumed + ahead; });
      if (stop || next >= count) return;
      const std::size_t index = next++;
      guard.unlock();
      std::optional<TPiece> piece;
      try {
        piece = produce(index);
      } catch (...) {
      }
      guard.lock();
      if (!piece) stop = true;
      ready[index] = std::move(piece);
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::max(1u, threads); ++i) workers.emplace_back(work);
  bool ok = true;
  for (std::size_t index = 0; ok && index < count; ++index) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return ready[index].has_value() || stop; });
    if (!ready[index]) {
      ok = false;
      break;
    }
    TPiece piece = std::move(*ready[index]);
    ready[index].reset();
    guard.unlock();
    ok = consume(index, piece);
    guard.lock();
    consumed = index + 1;
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
    changed.notify_all();
  }
  for (auto& worker : workers) worker.join();
  return ok;
}

}  // namespace kel
