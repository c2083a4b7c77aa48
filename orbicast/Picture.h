// The composed 24-bit picture: rows top to bottom, each pixel the bytes blue,
// green, red, rows packed without padding. Wrapped as an image only to paint.
#pragma once

#include "image/ZeroedMemory.h"

#include <cstdint>
#include <vector>

namespace orbicast {

// Zero-filled without a pass of its own: a full tile's picture is 362 MB.
using TPictureBytes = std::vector<std::uint8_t, kel::TZeroedAllocator<std::uint8_t>>;

struct TPicture {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TPictureBytes Bytes;

  static constexpr int kBytesPerPixel = 3;
  std::size_t RowBytes() const { return static_cast<std::size_t>(Width) * kBytesPerPixel; }
  std::uint8_t* Row(std::int32_t y) { return Bytes.data() + static_cast<std::size_t>(y) * RowBytes(); }
  const std::uint8_t* Row(std::int32_t y) const { return Bytes.data() + static_cast<std::size_t>(y) * RowBytes(); }

  // Recreates the picture at this size, all black.
  void Recreate(std::int32_t width, std::int32_t height) {
    Width = width;
    Height = height;
    TPictureBytes().swap(Bytes);  // the old bytes go before the new ones come
    Bytes = TPictureBytes(static_cast<std::size_t>(width) * height * kBytesPerPixel);
  }
};

}  // namespace orbicast
