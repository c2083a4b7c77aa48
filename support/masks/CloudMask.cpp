#include "masks/CloudMask.h"

#include <algorithm>
#include <array>

namespace kel {
namespace {

constexpr std::uint16_t kCounted = 0xFFFF;

// Indexed by TCloudState.
constexpr std::array<std::uint16_t, 3> kKeepOf{kCounted, kCounted, 0};

}  // namespace

TCloudState SceneClassState(std::uint32_t sceneClass) {
  switch (sceneClass) {
    case 0: return TCloudState::Unclassified;
    case 1:   // saturated or defective
    case 3:   // cloud shadows
    case 8:   // clouds, medium probability
    case 9:   // clouds, high probability
    case 10:  // thin cirrus
      return TCloudState::LeftOut;
    default: return TCloudState::Clear;
  }
}

TCloudState ClassificationState(bool opaqueClouds, bool cirrus) {
  return opaqueClouds || cirrus ? TCloudState::LeftOut : TCloudState::Clear;
}

TCloudMask::TCloudMask(std::string name, std::uint32_t width, std::uint32_t height)
    : FName(std::move(name)),
      FWidth(width),
      FHeight(height),
      FStates(std::size_t{width} * height, TCloudState::Unclassified) {}

std::optional<int> MaskFactor(std::uint32_t bandWidth, std::uint32_t bandHeight, std::uint32_t maskWidth,
                              std::uint32_t maskHeight) {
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
  return FLeft >= 0 && FTop >= 0 && MaskColumn(width - 1) < FMask.Width() && MaskRow(height - 1) < FMask.Height();
}

// Walks the mask's columns as x steps on, so no pixel costs a division.
void TMaskOnPicture::KeepRow(std::int32_t y, std::int32_t width, std::uint16_t* keep) const {
  const TCloudState* row = FMask.Row(MaskRow(y));
  const std::int64_t start = FLeft * FScale;
  std::int64_t column = start / FFactor;
  std::int64_t remainder = start % FFactor;
  for (std::int32_t x = 0; x < width; ++x) {
    keep[x] = kKeepOf[static_cast<std::size_t>(row[column])];
    remainder += FScale;
    while (remainder >= FFactor) {
      remainder -= FFactor;
      ++column;
    }
  }
}

// Each mask pixel weighed by the picture pixels on it: the columns' weights
// once, then each mask row once for the run of picture rows on it.
TCloudCounts CountStates(const TMaskOnPicture& mask, std::int32_t width, std::int32_t height) {
  TCloudCounts counts;
  if (width <= 0 || height <= 0) return counts;
  const std::uint32_t first = mask.MaskColumn(0);
  std::vector<std::uint64_t> weights(mask.MaskColumn(width - 1) - first + 1, 0);
  for (std::int32_t x = 0; x < width; ++x) ++weights[mask.MaskColumn(x) - first];
  for (std::int32_t y = 0; y < height;) {
    const std::uint32_t maskRow = mask.MaskRow(y);
    std::int32_t rows = 1;
    while (y + rows < height && mask.MaskRow(y + rows) == maskRow) ++rows;
    std::uint64_t inState[3] = {0, 0, 0};
    const TCloudState* states = mask.Mask().Row(maskRow) + first;
    for (std::size_t column = 0; column < weights.size(); ++column)
      inState[static_cast<std::size_t>(states[column])] += weights[column];
    counts.Unclassified += inState[0] * static_cast<std::uint64_t>(rows);
    counts.Clear += inState[1] * static_cast<std::uint64_t>(rows);
    counts.LeftOut += inState[2] * static_cast<std::uint64_t>(rows);
    y += rows;
  }
  return counts;
}

}  // namespace kel
