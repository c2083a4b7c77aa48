/*
 * Shrinks a picture by averaging blocks of its pixels, and keeps a chain of such copies for
 * painting at small zooms. Build counts how often the picture can be halved, then fills the copies
 * in order, since each later one is reduced from the one before. The work is split into bands of
 * output rows: a band writes its own rows and only reads the source, so bands need no lock among
 * themselves.
 */
#include "window/PicturePyramid.h"

#include "core/ParallelRows.h"

#include <algorithm>

namespace orbicast {
namespace {

constexpr std::int32_t kSmallestLongSide = 64;
constexpr std::int32_t kRowsPerThreadAtLeast = 16;

std::int32_t ReducedExtent(std::int32_t extent, int factor) { return (extent + factor - 1) / factor; }

// Adds up one output row's blocks source row by source row, so memory is read in order; `in` runs
// on through the whole row because the blocks' columns add up to its width.
void ReduceRows(const TPicture& source, int factor, TPicture& reduced, std::int32_t first, std::int32_t last) {
  constexpr int kBytes = TPicture::kBytesPerPixel;
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(reduced.Width) * kBytes);
  for (std::int32_t y = first; y < last; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    const std::int32_t top = y * factor, bottom = std::min(top + factor, source.Height);
    for (std::int32_t row = top; row < bottom; ++row) {
      const std::uint8_t* in = source.Row(row);
      for (std::int32_t x = 0; x < reduced.Width; ++x) {
        const std::int32_t columns = std::min(factor, source.Width - x * factor);
        std::uint32_t blue = 0, green = 0, red = 0;
        for (std::int32_t column = 0; column < columns; ++column, in += kBytes) {
          blue += in[0];
          green += in[1];
          red += in[2];
        }
        sums[x * kBytes] += blue;
        sums[x * kBytes + 1] += green;
        sums[x * kBytes + 2] += red;
      }
    }
    std::uint8_t* out = reduced.Row(y);
    for (std::int32_t x = 0; x < reduced.Width; ++x) {
      // The pixels the block really has, fewer at the right and bottom edges. Adding half of it
      // rounds to nearest: a sum of 10 over 4 pixels gives 3.
      const std::uint32_t count =
          static_cast<std::uint32_t>((bottom - top) * (std::min((x + 1) * factor, source.Width) - x * factor));
      for (int byte = 0; byte < kBytes; ++byte)
        out[x * kBytes + byte] = static_cast<std::uint8_t>((sums[x * kBytes + byte] + count / 2) / count);
    }
  }
}

}  // namespace

void ReducePicture(const TPicture& source, int factor, TPicture& reduced) {
  const std::int32_t width = ReducedExtent(source.Width, factor), height = ReducedExtent(source.Height, factor);
  if (reduced.Width != width || reduced.Height != height) reduced.Recreate(width, height);
  kel::ForEachRowBand(height, kel::CoreCount(), kRowsPerThreadAtLeast,
                      [&](std::int32_t first, std::int32_t last) { ReduceRows(source, factor, reduced, first, last); });
}

int TPicturePyramid::KeptLevelAtMost(int level) const {
  if (level < kFirstKept || FReduced.empty()) return 0;
  return std::min(level, kFirstKept + static_cast<int>(FReduced.size()) - 1);
}

// A 1000 x 600 picture goes to 500, 250, 125 and 63 on its long side: 4 halvings, 5 levels, of
// which 2, 3 and 4 are kept.
void TPicturePyramid::Build(const TPicture& picture) {
  int halvings = 0;
  for (std::int32_t width = picture.Width, height = picture.Height;
       width > 0 && height > 0 && std::max(width, height) > kSmallestLongSide;
       width = ReducedExtent(width, 2), height = ReducedExtent(height, 2))
    ++halvings;
  FLevels = halvings + 1;
  const std::size_t kept = static_cast<std::size_t>(std::max(0, halvings - kFirstKept + 1));
  if (FReduced.size() != kept) Clear();
  FReduced.resize(kept);
  // The first kept copy straight from the picture, each later one from the one before.
  for (std::size_t i = 0; i < kept; ++i)
    ReducePicture(i == 0 ? picture : FReduced[i - 1], i == 0 ? 1 << kFirstKept : 2, FReduced[i]);
}

}  // namespace orbicast
