// Large zero-filled buffers without a pass over them before they are used.
// calloc takes a big block's pages fresh from the kernel, which hands them out
// zeroed as each is first written, so the zeroing happens on whichever thread
// first writes a page, interleaved with real work, instead of a full pass of
// its own (on a virtual machine that pass costs about a second a gigabyte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace kel {

// Asks for transparent huge pages on the whole pages of [memory, memory + size)
// (calloc's big blocks start 16 bytes into a page), where the kernel gives them
// only on request: a full tile's buffer otherwise takes a page fault and a TLB
// entry every 4 KiB. Blocks smaller than one huge page cannot hold one.
inline void AskForHugePages(void* memory, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (!memory || size < kHugePage) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t first = (start + page - 1) / page * page, last = (start + size) / page * page;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint: failure changes nothing
#else
  (void)memory, (void)size;
#endif
}

// count * size zero bytes, not yet written (see above), on huge pages where
// they can be had; freed with std::free. Null when the memory cannot be had.
inline void* AllocateZeroed(std::size_t count, std::size_t size) {
  void* memory = std::calloc(count, size);
  AskForHugePages(memory, count * size);
  return memory;
}

// A vector allocator for zero-filled memory: AllocateZeroed, and elements
// default-initialised, so std::vector<T, TZeroedAllocator<T>>(n) holds n
// zeros and has written none of them.
template <typename T>
struct TZeroedAllocator {
  using value_type = T;
  TZeroedAllocator() = default;
  template <typename U>
  TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (void* memory = AllocateZeroed(count, sizeof(T))) return static_cast<T*>(memory);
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

}  // namespace kel
