// An input's bytes (archive/InputBytes.h) read from a position that moves as
// they are read, as the image libraries' stream callbacks expect.
#pragma once

#include "archive/InputBytes.h"

#include <cstdio>

namespace kel {

struct TInputCursor {
  std::unique_ptr<TInputBytes> Input;
  std::uint64_t Position = 0;

  std::size_t Read(void* buffer, std::size_t n) {
    const std::size_t got = Input->ReadAt(Position, buffer, n);
    Position += got;
    return got;
  }

  // Moves `offset` from the start (SEEK_SET), the position (SEEK_CUR) or the
  // end (SEEK_END). Past the end is allowed, as with a file; before the start not.
  bool Seek(std::int64_t offset, int origin) {
    const std::uint64_t from = origin == SEEK_CUR ? Position : origin == SEEK_END ? Input->Size() : 0;
    if (offset < 0 && static_cast<std::uint64_t>(-(offset + 1)) >= from) return false;
    Position = from + static_cast<std::uint64_t>(offset);
    return true;
  }
};

}  // namespace kel
