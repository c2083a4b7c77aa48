// A std::istream's buffer over an input's bytes (archive/InputBytes.h), for
// readers written for streams: seekable, read-only.
#pragma once

#include "archive/InputBytes.h"

#include <algorithm>
#include <streambuf>

namespace kel {

class TInputStreamBuf : public std::streambuf {
 public:
  explicit TInputStreamBuf(TInputBytes& input) : FInput(input) {}

 protected:
  int_type underflow() override {
    FStart += static_cast<std::uint64_t>(egptr() - eback());
    const std::size_t got = FInput.ReadAt(FStart, FBuffer, sizeof FBuffer);
    setg(FBuffer, FBuffer, FBuffer + got);
    return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override {
    const std::uint64_t current = FStart + static_cast<std::uint64_t>(gptr() - eback());
    const std::uint64_t from = direction == std::ios_base::cur ? current
                               : direction == std::ios_base::end ? FInput.Size() : 0;
    if ((offset < 0 && static_cast<std::uint64_t>(-offset) > from) ||
        (offset > 0 && static_cast<std::uint64_t>(offset) > FInput.Size() - std::min(from, FInput.Size())))
      return pos_type(off_type(-1));
    FStart = from + static_cast<std::uint64_t>(offset);
    setg(FBuffer, FBuffer, FBuffer);  // read afresh from the new position
    return pos_type(static_cast<off_type>(FStart));
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  TInputBytes& FInput;
  std::uint64_t FStart = 0;  // the input's offset of the buffer's first byte
  char FBuffer[64 * 1024];
};

}  // namespace kel
