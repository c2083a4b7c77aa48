// A JPEG 2000 (JP2) reader over OpenJPEG for single-band 16-bit images:
// decodes on all cores, tile by tile, straight into 16-bit samples wherever
// the caller wants them, and decodes a region as a region (only the
// code-blocks it needs). It gives exactly the samples that FreeImage's loader
// gives; files of any other kind are left to FreeImage (see Header()).
#pragma once

#include "archive/InputBytes.h"
#include "core/WorkMeter.h"

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kel {

struct TJp2Header {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint32_t Components = 0;
  std::uint32_t Precision = 0;  // bits of component 0
  bool Signed = false;
  std::uint32_t TilesAcross = 0, TilesDown = 0;
  std::uint32_t TileWidth = 0, TileHeight = 0, TileOriginX = 0, TileOriginY = 0;
  // Resolution levels: the image can be decoded halved up to Levels - 1 times.
  std::uint32_t Levels = 1;
  // One unsigned component of 9 to 16 bits, on the whole reference grid,
  // without a palette: what FreeImage loads as FIT_UINT16 with the decoded
  // values unchanged, and what this reader decodes.
  bool GreySixteen = false;
};

// Pixels from the image's top-left corner; Right and Bottom exclusive.
struct TJp2Rect {
  std::uint32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::uint32_t Width() const { return Right - Left; }
  std::uint32_t Height() const { return Bottom - Top; }
};

// Where decoded samples go: sample (x, y) of the decoded rectangle (y from
// its top row) is the 16-bit word at First + y * RowStride + x * SampleStride.
struct TSampleSink {
  std::uint8_t* First = nullptr;
  std::ptrdiff_t RowStride = 0;
  std::ptrdiff_t SampleStride = 2;
  std::uint16_t* Row(std::uint32_t y) const { return reinterpret_cast<std::uint16_t*>(First + y * RowStride); }
};

// The rectangle that `rect` covers after `reduce` halvings, as OpenJPEG
// decodes it (each edge divided by 2^reduce, rounded up).
TJp2Rect ReducedRect(const TJp2Rect& rect, unsigned reduce);

// Called on a decoding thread once the samples of `tile` (its part of the
// decoded rectangle, in the sink's coordinates) are in the sink.
using TTileDone = std::function<void(const TJp2Rect& tile)>;

// How a decode runs: on how many threads, at which resolution (`Reduce`
// halvings, 0 for full size), telling `Meter` the share of its tiles done
// and `TileDone` each tile as it is done (a reduced decode, made in one
// pass, tells the whole rectangle once). `TileReady` hears each tile once it
// is decoded, before its samples go into the sink, and may wait there until
// the sink's rows may be written (the sink still being read elsewhere); the
// decoder's own tile buffer holds the samples meanwhile.
struct TJp2Decoding {
  unsigned Threads = 1;
  unsigned Reduce = 0;
  TWorkMeter Meter = {};
  TTileDone TileDone = {};
  TTileDone TileReady = {};
};

// A FIT_UINT16 bitmap's samples (scan line 0 is its bottom row).
TSampleSink GreySink(FIBITMAP* image);
// One channel (1 red, 2 green, 3 blue) of a FIT_RGB16 bitmap.
TSampleSink ChannelSink(FIBITMAP* image, int channel);

// The cores of this machine, at least 1.
unsigned DecodeThreads();

// Images larger than this many samples are refused before anything is allocated.
constexpr std::uint64_t kMaxJp2Samples = std::uint64_t{1} << 30;

class TJp2Reader {
 public:
  TJp2Reader();
  ~TJp2Reader();
  TJp2Reader(const TJp2Reader&) = delete;
  TJp2Reader& operator=(const TJp2Reader&) = delete;

  // Reads the file's boxes and main header, decoding nothing. False, with
  // Error() set, when it is not a readable JP2 file.
  bool Open(const std::string& path);
  const TJp2Header& Header() const { return FHeader; }

  // Decodes `rect` of a GreySixteen image into `sink` on `threads` threads,
  // telling `meter` the share of its tiles decoded. False, with Error() set,
  // for a rectangle outside the image, another kind of image or a damaged
  // file; the sink may then hold part of the samples. Throws TCancelledError
  // when `meter` is cancelled (seen between tiles).
  bool Decode(const TJp2Rect& rect, const TSampleSink& sink, unsigned threads, const TWorkMeter& meter = {});
  // The same at `how.Reduce` halvings: `rect` is given in full-size pixels,
  // the sink takes ReducedRect(rect, how.Reduce), its first sample that
  // rectangle's top-left one (which may hold no pixel at all: a region
  // narrower than a reduced pixel). A reduction of Levels or more fails.
  bool Decode(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how);

  const std::string& Error() const { return FError; }

 private:
  std::vector<TJp2Rect> TilePartsOf(const TJp2Rect& rect) const;
  bool DecodeTilesInParallel(const TSampleSink& sink, const TJp2Decoding& how);
  bool DecodeRegion(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how);
  bool DecodeInOnePass(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how);
  bool DecodePart(const TJp2Rect& part, const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how,
                  std::string& error) const;
  bool Fail(const std::string& message);

  std::string FPath;
  // Held while the reader lives: the decoders of a deflated zip member then
  // share its bytes inflated once, row after row of a region.
  std::unique_ptr<TInputBytes> FInput;
  TJp2Header FHeader;
  std::string FError;
};

}  // namespace kel
