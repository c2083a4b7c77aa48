/*
 * Turns a scene classification or classification mask file into a TCloudMask. Open takes the kind
 * from the file's name, picks the TIFF or JPEG 2000 path and checks that the components suit the
 * kind; Read then checks the memory needed before allocating and fills the mask. A TIFF is read
 * whole and set row by row, while JPEG 2000 pieces may arrive on several threads and share one
 * mutex for writing. Failures pass through Fail, which keeps the message in FError.
 */
#include "masks/CloudMaskReader.h"

#include "core/Paths.h"
#include "image/ImageLimits.h"

#include <sys/stat.h>

#include <array>
#include <mutex>
#include <vector>

namespace kel {
namespace {

// Every 8-bit class's state, so a pixel costs one look-up.
std::array<TCloudState, 256> SceneClassStates() {
  std::array<TCloudState, 256> states{};
  for (std::uint32_t value = 0; value < states.size(); ++value) states[value] = SceneClassState(value);
  return states;
}

// The pieces come from several threads at once; pixels share bytes, so
// each piece's states are made apart and then set in turn.
void TakeSceneClasses(const TJp2Piece& piece, TCloudMask& mask, std::mutex& setting) {
  // A local static is initialised once even when several threads arrive together, and is only read
  // afterwards.
  static const std::array<TCloudState, 256> states = SceneClassStates();
  std::vector<TCloudState> rows(std::size_t{piece.Width} * piece.Height);
  // The cast keeps the index within the table's 256 entries.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = states[static_cast<std::uint8_t>(piece.Samples[0][i])];
  const std::lock_guard<std::mutex> lock(setting);
  for (std::uint32_t y = 0; y < piece.Height; ++y)
    mask.SetRun(piece.Left, piece.Top + y, rows.data() + std::size_t{y} * piece.Width, piece.Width);
}

// Any value other than 0 sets a flag: component 0 is opaque clouds and component 1 cirrus. Further
// components are not read.
void TakeClassificationFlags(const TJp2Piece& piece, TCloudMask& mask, std::mutex& setting) {
  std::vector<TCloudState> rows(std::size_t{piece.Width} * piece.Height);
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = ClassificationState(piece.Samples[0][i] != 0, piece.Samples[1][i] != 0);
  const std::lock_guard<std::mutex> lock(setting);
  for (std::uint32_t y = 0; y < piece.Height; ++y)
    mask.SetRun(piece.Left, piece.Top + y, rows.data() + std::size_t{y} * piece.Width, piece.Width);
}

bool IsTiffName(const std::string& path) {
  const std::string name = LowerAscii(FileNameOf(path));
  // The name must be longer than the ending itself, and an ending of .tiff does not match.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0;
}

}  // namespace

std::optional<std::string> MaskFileProblem(const std::string& path) {
  struct stat link {};
  // lstat looks at the link itself, not its target. A path with nothing at it therefore reports no
  // problem here and is left to the decoder's Open, while a dangling link goes on to be named
  // below.
  if (lstat(path.c_str(), &link) != 0) return std::nullopt;
  const std::optional<std::string> kind = NotARegularFile(path);
  if (!kind) return std::nullopt;
  return (*kind == "no such file" ? std::string("a link to nothing") : *kind) + ", no mask file to read";
}

// Returns false so that a bool caller can store the message and leave in one statement.
bool TCloudMaskReader::Fail(const std::string& message) {
  FError = AboutFile(FPath, message);
  return false;
}

bool TCloudMaskReader::Open(const std::string& path) {
  FPath = path;
  FError.clear();
  FKind = CloudMaskKindOf(path);
  if (FKind == TCloudMaskKind::None) return Fail("not the name of a cloud mask");
  if (const std::optional<std::string> problem = MaskFileProblem(path)) return Fail(*problem);
  // Read chooses its path by whether FTiff is set, so a TIFF from an earlier Open must go before a
  // JPEG 2000 file is opened.
  FTiff.reset();
  if (IsTiffName(path)) return OpenTiff();
  if (!FImage.Open(path)) return Fail(FImage.Error());
  const TJp2Layout& layout = FImage.Layout();
  if (FKind == TCloudMaskKind::SceneClassification &&
      (layout.Components != 1 || layout.Signed || layout.Precision > 8))
    return Fail("a scene classification holds one component of 8-bit classes, this file " +
                std::to_string(layout.Components) + " of " + std::to_string(layout.Precision) + " bits");
  // Two components are enough here, since TakeClassificationFlags reads only the first two.
  if (FKind == TCloudMaskKind::ClassificationMask && (layout.Components < 2 || layout.Signed || layout.Precision > 16))
    return Fail("a classification mask holds a component each for opaque clouds, cirrus and snow, this file " +
                std::to_string(layout.Components));
  return true;
}

bool TCloudMaskReader::OpenTiff() {
  FTiff = std::make_unique<TGdalBand>();
  if (!FTiff->Open(FPath)) return Fail(FTiff->Error());
  const TJp2Header& header = FTiff->Header();
  // Only scene classes are taken from a TIFF; a classification mask under such a name is refused
  // even if it opens.
  if (FKind != TCloudMaskKind::SceneClassification || header.Components != 1 || header.Precision != 8)
    return Fail("a scene classification holds one band of 8-bit classes, this file " +
                std::to_string(header.Components) + " of " + std::to_string(header.Precision) + " bits");
  return true;
}

std::optional<TCloudMask> TCloudMaskReader::ReadTiff() {
  static const std::array<TCloudState, 256> states = SceneClassStates();
  // The classes and the mask made of them.
  if (const auto refusal = LimitRefusal(Width(), Height(), std::uint64_t{Width()} * Height() * 2, UsableMemory())) {
    Fail(*refusal);
    return std::nullopt;
  }
  // One byte a pixel, row after row, so pixel (x, y) is at y * Width() + x.
  std::vector<std::uint8_t> classes;
  if (!FTiff->ReadBytes(classes)) {
    Fail(FTiff->Error());
    return std::nullopt;
  }
  TCloudMask mask(FileNameOf(FPath), Width(), Height());
  std::vector<TCloudState> row(Width());
  for (std::uint32_t y = 0; y < Height(); ++y) {
    for (std::uint32_t x = 0; x < Width(); ++x) row[x] = states[classes[std::size_t{y} * Width() + x]];
    mask.SetRun(0, y, row.data(), Width());
  }
  return mask;
}

std::optional<TCloudMask> TCloudMaskReader::Read(unsigned threads) {
  if (FTiff) return ReadTiff();
  if (FKind == TCloudMaskKind::None || FImage.Layout().Components == 0) {
    Fail("no mask is open");
    return std::nullopt;
  }
  // At most what OpenJPEG and the states made of it hold of the whole image
  // at once, and the mask.
  const std::uint64_t pixels = std::uint64_t{Width()} * Height();
  // One component makes 6 bytes a pixel, so 1000 x 1000 pixels count as 6 million bytes; three
  // components make 14 a pixel.
  const std::uint64_t bytes = pixels * (2 + 4 * std::uint64_t{FImage.Layout().Components});
  if (const auto refusal = LimitRefusal(Width(), Height(), bytes, UsableMemory())) {
    Fail(*refusal);
    return std::nullopt;
  }
  TCloudMask mask(FileNameOf(FPath), Width(), Height());
  const bool scene = FKind == TCloudMaskKind::SceneClassification;
  std::mutex setting;
  // The callback holds the mask and the mutex by reference, so both are declared before decoding
  // starts and outlive it. If decoding fails part way, the partly filled mask is dropped and the
  // caller gets nothing.
  const bool decoded = FImage.Decode(threads, [&](const TJp2Piece& piece) {
    if (scene) TakeSceneClasses(piece, mask, setting);
    else TakeClassificationFlags(piece, mask, setting);
  });
  if (!decoded) {
    Fail(FImage.Error());
    return std::nullopt;
  }
  return mask;
}

}  // namespace kel
