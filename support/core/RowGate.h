// Rows of a buffer that one thread is still reading while others wait to
// write them: the reader passes its rows in order, from the top, and a
// writer waits until the rows it wants are behind it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace kel {

class TRowGate {
 public:
  // Every row free: nothing is being read.
  TRowGate() = default;

  // No row free: a reader starts from the top.
  void Close() { Set(0); }
  // Rows [0, rows) are free; the gate never closes again by this.
  void Pass(std::int64_t rows) {
    {
      const std::lock_guard<std::mutex> lock(FLock);
      if (rows <= FPassed) return;
      FPassed = rows;
    }
    FChanged.notify_all();
  }
  // Every row free: the reader is done (or gave up).
  void Open() { Pass(kAll); }

  // Returns once rows [0, rows) are free.
  void WaitFor(std::int64_t rows) const {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return FPassed >= rows; });
  }
  std::int64_t Passed() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FPassed;
  }

 private:
  static constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
  void Set(std::int64_t rows) {
    const std::lock_guard<std::mutex> lock(FLock);
    FPassed = rows;
  }

  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::int64_t FPassed = kAll;
};

}  // namespace kel
