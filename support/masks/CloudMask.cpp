/*
 * Stores a mask at two bits a pixel and tells, for a picture cropped, reduced or averaged from a
 * band, which of its pixels the mask lets count. MaskFactor finds the ratio between band and mask;
 * TMaskOnPicture takes such a factor and turns picture positions into mask positions, for KeptRuns
 * and CountStates alike. MaskOnGrid instead makes a new mask on the picture's own grid and adds
 * the fringe state. TMaskOnPicture holds its mask by reference, so the mask must outlive it.
 */
#include "masks/CloudMask.h"

#include <algorithm>
#include <cmath>

namespace kel {
TCloudState SceneClassState(std::uint32_t sceneClass) {
  switch (sceneClass) {
    case 0: return TCloudState::Unclassified;
    case 1:   // saturated or defective
    case 3:   // cloud shadows
    case 8:   // clouds, medium probability
    case 9:   // clouds, high probability
    case 10:  // thin cirrus
      return TCloudState::LeftOut;
    // Values without a case of their own are clear: 2, 4 to 7, and everything from 11 up.
    default: return TCloudState::Clear;
  }
}

TCloudState ClassificationState(bool opaqueClouds, bool cirrus) {
  return opaqueClouds || cirrus ? TCloudState::LeftOut : TCloudState::Clear;
}

// The row size rounds up to whole bytes, so a width of 5 takes 2 bytes and no two rows share a
// byte.
TCloudMask::TCloudMask(std::string name, std::uint32_t width, std::uint32_t height)
    : FName(std::move(name)),
      FWidth(width),
      FHeight(height),
      FRowBytes((std::size_t{width} + 3) / 4),
      FBits(FRowBytes * height, 0) {}  // 0: not classified

void TCloudMask::Set(std::uint32_t x, std::uint32_t y, TCloudState state) {
  std::uint8_t& bits = FBits[std::size_t{y} * FRowBytes + x / 4];
  // Pixel x = 6 lies in the row's byte 1 at shift 4. Its two bits are cleared before the new state
  // goes in, as an OR alone would mix it with the old one.
  const unsigned shift = x % 4 * 2;
  bits = static_cast<std::uint8_t>((bits & ~(3u << shift)) | (static_cast<unsigned>(state) << shift));
}

// One by one up to a byte's first pixel, then four pixels a byte.
void TCloudMask::SetRun(std::uint32_t x, std::uint32_t y, const TCloudState* states, std::uint32_t count) {
  // A run of 7 from x = 6 sets pixels 6 and 7 singly, writes 8 to 11 as one byte, and sets 12
  // singly. Whole bytes can be overwritten unread because all four of their pixels belong to the
  // run.
  std::uint32_t i = 0;
  for (; i < count && (x + i) % 4 != 0; ++i) Set(x + i, y, states[i]);
  std::uint8_t* bits = FBits.data() + std::size_t{y} * FRowBytes + (x + i) / 4;
  for (; i + 4 <= count; i += 4)
    *bits++ = static_cast<std::uint8_t>(static_cast<unsigned>(states[i]) | static_cast<unsigned>(states[i + 1]) << 2 |
                                        static_cast<unsigned>(states[i + 2]) << 4 |
                                        static_cast<unsigned>(states[i + 3]) << 6);
  for (; i < count; ++i) Set(x + i, y, states[i]);
}

std::optional<int> MaskFactor(std::uint32_t bandWidth, std::uint32_t bandHeight, std::uint32_t maskWidth,
                              std::uint32_t maskHeight) {
  // The products are 64-bit so that a large mask size cannot wrap round to a false match. A band
  // of 10980 on a mask of 5490 gives 2 on that axis, and both axes must agree on the factor.
  for (const int factor : kMaskFactors)
    if (std::uint64_t{maskWidth} * factor == bandWidth && std::uint64_t{maskHeight} * factor == bandHeight &&
        bandWidth > 0 && bandHeight > 0)
      return factor;
  return std::nullopt;
}

std::string MaskMismatch(std::uint32_t bandWidth, std::uint32_t bandHeight, const std::string& maskName,
                         std::uint32_t maskWidth, std::uint32_t maskHeight) {
  return "the bands measure " + std::to_string(bandWidth) + " x " + std::to_string(bandHeight) + " pixels and " +
         maskName + " " + std::to_string(maskWidth) + " x " + std::to_string(maskHeight) +
         ": the bands are not the same whole multiple (1, 2, 3 or 6) of the mask on both axes";
}

TMaskOnPicture::TMaskOnPicture(const TCloudMask& mask, int factor, int scale, std::int64_t left, std::int64_t top)
    : FMask(mask), FFactor(std::max(1, factor)), FScale(std::max(1, scale)), FLeft(left), FTop(top) {}

bool TMaskOnPicture::Covers(std::int32_t width, std::int32_t height) const {
  if (width <= 0 || height <= 0) return true;
  // Mask positions never fall as x and y grow, so checking the near and far corners is enough.
  return FLeft >= 0 && FTop >= 0 && MaskColumn(width - 1) < FMask.Width() && MaskRow(height - 1) < FMask.Height();
}

// Walks the mask columns under the row and turns each stretch of kept ones into picture columns.
// With factor 2, scale 1, left 1 and width 4, the picture lies on mask columns 0, 1, 1, 2; if only
// mask column 1 is left out, the runs are [0, 1) and [3, 4).
void TMaskOnPicture::KeptRuns(std::int32_t y, std::int32_t width, std::vector<TRun>& runs) const {
  runs.clear();
  if (width <= 0) return;
  const auto maskRow = MaskRow(y);
  auto leftOut = [&](std::int64_t column) { return !Keeps(FMask.At(static_cast<std::uint32_t>(column), maskRow)); };
  const std::int64_t last = MaskColumn(width - 1);
  // Clipped to the picture: the first mask column may begin left of it.
  auto first = [&](std::int64_t column) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(FirstColumnOn(column), 0, width));
  };
  for (std::int64_t column = MaskColumn(0); column <= last;) {
    if (leftOut(column)) {
      ++column;
      continue;
    }
    const std::int64_t start = column;
    while (column <= last && !leftOut(column)) ++column;
    // At scale 4 and factor 1, picture columns 0 and 1 take mask columns 0 and 4. With mask column
    // 2 left out, the stretches give [0, 1) and [1, 2), which are joined into [0, 2).
    const TRun run{first(start), first(column)};
    // A left-out mask column that no picture column lies on (a picture
    // coarser than the mask) parts nothing.
    if (!runs.empty() && runs.back().Last == run.First) runs.back().Last = run.Last;
    else if (run.First < run.Last) runs.push_back(run);
  }
}

namespace {

// Along one axis, the mask pixel under a grid pixel's centre (-1 off the
// mask) and the mask pixels that its widened square lies on, [First, Last].
struct TUnder {
  std::int64_t Centre, First, Last;
};

std::vector<TUnder> UnderGrid(double origin, double step, double reach, std::uint32_t count, double perMaskPixel,
                              std::uint32_t extent) {
  std::vector<TUnder> under(count);
  const auto clamped = [extent](double at) {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(at), 0, std::int64_t{extent} - 1);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    // With origin 0, step 3, no reach and 2 band pixels to a mask pixel, grid pixel 1 spans 3 to
    // 6: its centre 4.5 falls on mask pixel 2, and its square lies on 1 to 2.
    const double centre = std::floor((origin + (i + 0.5) * step) / perMaskPixel);
    const double first = std::floor((origin + i * step - reach) / perMaskPixel);
    // The square's far edge is exclusive: a pixel ending on a mask pixel's edge does not reach it.
    const double last = std::ceil((origin + (i + 1) * step + reach) / perMaskPixel) - 1;
    under[i] = {centre >= 0 && centre < extent ? static_cast<std::int64_t>(centre) : -1, clamped(first),
                clamped(last)};
  }
  return under;
}

// Both ranges include their last pixel, and UnderGrid has clamped them to the mask, so At stays in
// bounds.
bool AllClear(const TCloudMask& mask, const TUnder& column, const TUnder& row) {
  for (std::int64_t y = row.First; y <= row.Last; ++y)
    for (std::int64_t x = column.First; x <= column.Last; ++x)
      if (mask.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) != TCloudState::Clear) return false;
  return true;
}

}  // namespace

TCloudMask MaskOnGrid(const TCloudMask& mask, int factor, double left, double top, double step, std::uint32_t width,
                      std::uint32_t height, double reach) {
  TCloudMask laid(mask.Name(), width, height);
  // An empty mask leaves every pixel not classified; going on would give UnderGrid's clamp an
  // upper bound of -1, below its lower one.
  if (mask.Width() == 0 || mask.Height() == 0) return laid;
  const double perMaskPixel = std::max(1, factor);
  const std::vector<TUnder> columns = UnderGrid(left, step, reach, width, perMaskPixel, mask.Width());
  const std::vector<TUnder> rows = UnderGrid(top, step, reach, height, perMaskPixel, mask.Height());
  for (std::uint32_t y = 0; y < height; ++y) {
    const TUnder& row = rows[y];
    if (row.Centre < 0) continue;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (columns[x].Centre < 0) continue;
      TCloudState state =
          mask.At(static_cast<std::uint32_t>(columns[x].Centre), static_cast<std::uint32_t>(row.Centre));
      // Only a clear centre can turn into a fringe; a left-out or unclassified one keeps its state
      // whatever lies around it.
      if (state == TCloudState::Clear && !AllClear(mask, columns[x], row)) state = TCloudState::Fringe;
      laid.Set(x, y, state);
    }
  }
  return laid;
}

// Each mask pixel weighed by the picture pixels on it: the columns' weights
// once, then each mask row once for the run of picture rows on it.
TCloudCounts CountStates(const TMaskOnPicture& mask, std::int32_t width, std::int32_t height) {
  TCloudCounts counts;
  if (width <= 0 || height <= 0) return counts;
  // Weights are counted from the first mask column in use, so a crop far to the right needs no
  // entries for the columns before it. At factor 2, scale 1 and no offset, a width of 5 gives
  // weights 2, 2, 1.
  const std::uint32_t first = mask.MaskColumn(0);
  std::vector<std::uint64_t> weights(mask.MaskColumn(width - 1) - first + 1, 0);
  for (std::int32_t x = 0; x < width; ++x) ++weights[mask.MaskColumn(x) - first];
  for (std::int32_t y = 0; y < height;) {
    const std::uint32_t maskRow = mask.MaskRow(y);
    std::int32_t rows = 1;
    while (y + rows < height && mask.MaskRow(y + rows) == maskRow) ++rows;
    // Indexed by the numeric values of TCloudState, so renumbering that enum would break the sums
    // below, where 3, the fringe, is added to clear.
    std::uint64_t inState[4] = {0, 0, 0, 0};
    for (std::size_t column = 0; column < weights.size(); ++column)
      inState[static_cast<std::size_t>(mask.Mask().At(first + static_cast<std::uint32_t>(column), maskRow))] +=
          weights[column];
    counts.Unclassified += inState[0] * static_cast<std::uint64_t>(rows);
    counts.Clear += (inState[1] + inState[3]) * static_cast<std::uint64_t>(rows);
    counts.LeftOut += inState[2] * static_cast<std::uint64_t>(rows);
    y += rows;
  }
  return counts;
}

}  // namespace kel
