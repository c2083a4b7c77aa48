// Large zero-filled buffers without a pass over them before they are used.
// calloc takes a big block's pages fresh from the kernel, which hands them out
// zeroed as each is first written, so the zeroing happens on whichever thread
// first writes a page, interleaved with real work, instead of a full pass of
// its own (on a virtual machine that pass costs about a second a gigabyte).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace kel {

// A vector allocator for zero-filled memory: calloc, and elements
// default-initialised, so std::vector<T, TZeroedAllocator<T>>(n) holds n
// zeros and has written none of them.
template <typename T>
struct TZeroedAllocator {
  using value_type = T;
  TZeroedAllocator() = default;
  template <typename U>
  TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (void* memory = std::calloc(count, sizeof(T))) return static_cast<T*>(memory);
    throw std::bad_alloc();
  }
  void deallocate(T* memory, std::size_t) noexcept { std::free(memory); }
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* place, TArgs&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<TArgs>(args)...);
  }
  template <typename U>
  bool operator==(const TZeroedAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const TZeroedAllocator<U>&) const noexcept { return false; }
};

// Pixel memory lent to FreeImage bitmaps that wrap it; freed by the bitmap's
// owner after the bitmap is unloaded.
class TLentPixels {
 public:
  static void Lend(void* pixels) {
    std::lock_guard<std::mutex> guard(Lock());
    Lent().insert(pixels);
  }
  // Frees `pixels` when they were lent; anything else is left alone.
  static void GiveBack(void* pixels) {
    if (!pixels) return;
    {
      std::lock_guard<std::mutex> guard(Lock());
      if (Lent().erase(pixels) == 0) return;
    }
    std::free(pixels);
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::unordered_set<void*>& Lent() {
    static std::unordered_set<void*> lent;
    return lent;
  }
};

}  // namespace kel
