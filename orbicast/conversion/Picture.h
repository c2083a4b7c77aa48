// The composed 24-bit picture: rows top to bottom, each pixel the bytes blue,
// green, red, rows packed without padding. Wrapped as an image only to paint.
#pragma once

#include "image/ZeroedMemory.h"

#include <cstdint>
#include <shared_mutex>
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

// The picture as a run draws it on its thread while a window shows it: the
// run writes its pixels and recreates it under the exclusive lock, a view
// reads it under a shared one, so the two never touch the pixels at once.
struct TSharedPicture {
  TPicture Picture;
  mutable std::shared_mutex Lock;
};

}  // namespace orbicast
