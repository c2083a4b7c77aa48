// Every pixel of a JPEG 2000 (JP2) file decoded whatever its components, on
// all cores: for the cloud masks (8-bit classes, or three layers of flags),
// which the band reader's 16-bit grey path does not take. A palette is not
// applied, so a paletted image gives its indices. Plain files and zip
// members alike.
#pragma once

#include "archive/InputBytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kel {

struct TJp2Layout {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint32_t Components = 0;
  std::uint32_t Precision = 0;  // bits of the widest component
  bool Signed = false;          // some component holds signed samples
  std::uint32_t Tiles = 0;
};

// One decoded piece of the image: a tile, or the whole image when it has a
// single tile. Component c's sample at (x, y) of the piece is
// Samples[c][y * Width + x]; the piece starts at (Left, Top) of the image.
struct TJp2Piece {
  std::uint32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<const std::int32_t*> Samples;
};

class TJp2WholeImage {
 public:
  TJp2WholeImage();
  ~TJp2WholeImage();
  TJp2WholeImage(const TJp2WholeImage&) = delete;
  TJp2WholeImage& operator=(const TJp2WholeImage&) = delete;

  // Reads the file's main header, decoding nothing. False, with Error() set,
  // for a file that is not a readable JP2 file, one whose components are not
  // all of the image's full size, or one too large to decode.
  bool Open(const std::string& path);
  const TJp2Layout& Layout() const { return FLayout; }

  // Decodes the whole image on `threads` threads, tile by tile, and hands
  // every piece to `take`, from several threads at once; pieces never
  // overlap and together cover the image. False, with Error() set, for a
  // damaged file; `take` may then have had part of the pieces.
  bool Decode(unsigned threads, const std::function<void(const TJp2Piece&)>& take);

  const std::string& Error() const { return FError; }

 private:
  bool DecodeTilesInParallel(unsigned threads, const std::function<void(const TJp2Piece&)>& take);
  bool DecodeAtOnce(unsigned threads, const std::function<void(const TJp2Piece&)>& take);
  bool Fail(const std::string& message);

  std::string FPath;
  // Held while decoding: the decoders of a deflated zip member then share
  // its bytes, inflated once.
  std::unique_ptr<TInputBytes> FInput;
  TJp2Layout FLayout;
  std::string FError;
};

}  // namespace kel
