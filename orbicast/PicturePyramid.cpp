/*
 * Builds a chain of smaller copies of a picture, each averaged from the one before. Build counts
 * the levels first, then fills them in order, since each level reads the previous one. Row bands
 * need no lock among themselves, because each writes only its own output rows.
 */
#include "PicturePyramid.h"

#include "core/ParallelRows.h"

#include <algorithm>

namespace orbicast {
namespace {

constexpr std::int32_t kSmallestLongSide = 64;
constexpr std::int32_t kRowsPerThreadAtLeast = 64;

// Rounds up, so 5 gives 3, and an extent of 1 stays 1 instead of reaching 0.
std::int32_t Half(std::int32_t extent) { return (extent + 1) / 2; }

void HalveRows(const TPicture& source, TPicture& halved, std::int32_t first, std::int32_t last) {
  constexpr int kBytes = TPicture::kBytesPerPixel;
  // Whole pairs of columns in a plain loop the compiler can widen; an odd
  // last column averages its two rows alone.
  const std::int32_t pairs = source.Width / 2;
  const bool oddColumn = source.Width % 2 != 0;
  for (std::int32_t y = first; y < last; ++y) {
    const std::uint8_t* upper = source.Row(2 * y);
    // With height 5, output row 2 pairs row 4 with itself, as there is no row 5.
    const std::uint8_t* lower = source.Row(std::min(2 * y + 1, source.Height - 1));
    std::uint8_t* out = halved.Row(y);
    for (std::int32_t i = 0; i < pairs * kBytes; ++i) {
      // For i = 4 this gives pixel 1, byte 1 and at = 7: green of source pixels 2 and 3 lies at
      // bytes 7 and 10.
      const std::int32_t pixel = i / kBytes, byte = i - pixel * kBytes, at = pixel * 2 * kBytes + byte;
      // Adding 2 rounds to nearest: a sum of 7 gives 2, not 1.
      out[i] = static_cast<std::uint8_t>((upper[at] + upper[at + kBytes] + lower[at] + lower[at + kBytes] + 2) >> 2);
    }
    if (oddColumn) {
      const std::size_t at = static_cast<std::size_t>(source.Width - 1) * kBytes;
      for (int byte = 0; byte < kBytes; ++byte)
        out[pairs * kBytes + byte] = static_cast<std::uint8_t>((2 * upper[at + byte] + 2 * lower[at + byte] + 2) >> 2);
    }
  }
}

}  // namespace

void HalvePicture(const TPicture& source, TPicture& halved) {
  const std::int32_t width = Half(source.Width), height = Half(source.Height);
  if (halved.Width != width || halved.Height != height) halved.Recreate(width, height);
  kel::ForEachRowBand(height, kel::CoreCount(), kRowsPerThreadAtLeast,
                      [&](std::int32_t first, std::int32_t last) { HalveRows(source, halved, first, last); });
}

void TPicturePyramid::Build(const TPicture& picture) {
  std::size_t levels = 0;
  // A 200 x 100 picture gets two levels, 100 x 50 and 50 x 25.
  for (std::int32_t width = picture.Width, height = picture.Height;
       width > 0 && height > 0 && std::max(width, height) > kSmallestLongSide; width = Half(width), height = Half(height))
    ++levels;
  if (FHalves.size() != levels) Clear();
  FHalves.resize(levels);
  for (std::size_t level = 0; level < levels; ++level)
    HalvePicture(level == 0 ? picture : FHalves[level - 1], FHalves[level]);
}

}  // namespace orbicast
