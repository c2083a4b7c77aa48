#include "masks/CloudMaskReader.h"

#include "core/Paths.h"
#include "image/ImageLimits.h"

#include <array>

namespace kel {
namespace {

// Every 8-bit class's state, so a pixel costs one look-up.
std::array<TCloudState, 256> SceneClassStates() {
  std::array<TCloudState, 256> states{};
  for (std::uint32_t value = 0; value < states.size(); ++value) states[value] = SceneClassState(value);
  return states;
}

void TakeSceneClasses(const TJp2Piece& piece, TCloudMask& mask) {
  static const std::array<TCloudState, 256> states = SceneClassStates();
  for (std::uint32_t y = 0; y < piece.Height; ++y) {
    const std::int32_t* classes = piece.Samples[0] + std::size_t{y} * piece.Width;
    TCloudState* row = mask.Row(piece.Top + y) + piece.Left;
    for (std::uint32_t x = 0; x < piece.Width; ++x) row[x] = states[static_cast<std::uint8_t>(classes[x])];
  }
}

void TakeClassificationFlags(const TJp2Piece& piece, TCloudMask& mask) {
  for (std::uint32_t y = 0; y < piece.Height; ++y) {
    const std::size_t offset = std::size_t{y} * piece.Width;
    const std::int32_t* opaque = piece.Samples[0] + offset;
    const std::int32_t* cirrus = piece.Samples[1] + offset;
    TCloudState* row = mask.Row(piece.Top + y) + piece.Left;
    for (std::uint32_t x = 0; x < piece.Width; ++x) row[x] = ClassificationState(opaque[x] != 0, cirrus[x] != 0);
  }
}

}  // namespace

bool TCloudMaskReader::Fail(const std::string& message) {
  FError = AboutFile(FPath, message);
  return false;
}

bool TCloudMaskReader::Open(const std::string& path) {
  FPath = path;
  FError.clear();
  FKind = CloudMaskKindOf(path);
  if (FKind == TCloudMaskKind::None) return Fail("not the name of a cloud mask");
  if (!FImage.Open(path)) return Fail(FImage.Error());
  const TJp2Layout& layout = FImage.Layout();
  if (FKind == TCloudMaskKind::SceneClassification &&
      (layout.Components != 1 || layout.Signed || layout.Precision > 8))
    return Fail("a scene classification holds one component of 8-bit classes, this file " +
                std::to_string(layout.Components) + " of " + std::to_string(layout.Precision) + " bits");
  if (FKind == TCloudMaskKind::ClassificationMask && (layout.Components < 2 || layout.Signed || layout.Precision > 16))
    return Fail("a classification mask holds a component each for opaque clouds, cirrus and snow, this file " +
                std::to_string(layout.Components));
  return true;
}

std::optional<TCloudMask> TCloudMaskReader::Read(unsigned threads) {
  if (FKind == TCloudMaskKind::None || FImage.Layout().Components == 0) {
    Fail("no mask is open");
    return std::nullopt;
  }
  // The states, and at most what OpenJPEG holds of the whole image at once.
  const std::uint64_t pixels = std::uint64_t{Width()} * Height();
  const std::uint64_t bytes = pixels * (1 + 4 * std::uint64_t{FImage.Layout().Components});
  if (const auto refusal = LimitRefusal(Width(), Height(), bytes, UsableMemory())) {
    Fail(*refusal);
    return std::nullopt;
  }
  TCloudMask mask(FileNameOf(FPath), Width(), Height());
  const bool scene = FKind == TCloudMaskKind::SceneClassification;
  const bool decoded = FImage.Decode(threads, [&](const TJp2Piece& piece) {
    if (scene) TakeSceneClasses(piece, mask);
    else TakeClassificationFlags(piece, mask);
  });
  if (!decoded) {
    Fail(FImage.Error());
    return std::nullopt;
  }
  return mask;
}

}  // namespace kel
