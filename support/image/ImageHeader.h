// What an image file's header claims about the image in it, read without
// decoding a pixel, so that an image too large to hold can be refused before
// any memory is spent on it (see kelImageLimits.h).
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <istream>
#include <string>

namespace kel {

struct TImageClaim {
  std::uint64_t Width = 0, Height = 0;
  // The loaded image as FreeImage holds it (an upper bound).
  std::uint64_t ImageBytes = 0;
  // What the decoder holds besides, at its peak: OpenJPEG's 32-bit samples,
  // libtiff's strip or tile buffer.
  std::uint64_t DecoderBytes = 0;
  std::uint64_t Pixels() const { return Width * Height; }
};

struct THeaderReading {
  bool Read = false;  // false: damaged, unreadable or of another kind; see Problem
  TImageClaim Claim;
  std::string Problem;
  // A TIFF that FreeImage must load without its ICC profile (kelTiffIccGuard.h);
  // the claim then counts a copy of the file in memory.
  bool IccProfileBesideExif = false;
};

// The header of a file read as `format`: FIF_JP2 (boxed JPEG 2000), FIF_J2K
// (raw code stream), FIF_PNG or FIF_TIFF. Any other format is not read.
THeaderReading ReadImageHeader(FREE_IMAGE_FORMAT format, const std::string& path);

// A PNG stream: the signature, IHDR first, and every chunk up to IEND (or the
// end of the stream) holding no more bytes than the stream has left, as a
// truncated file or a forged chunk length would.
THeaderReading ReadPngHeader(std::istream& in);

}  // namespace kel
