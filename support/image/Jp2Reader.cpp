/*
 * Decodes single-band JPEG 2000 files with OpenJPEG, straight into 16-bit samples of memory that
 * the caller describes with a TSampleSink. Open must come first: it records the header and decides
 * in GreySixteen whether Decode will accept the file. Decode then checks the request and takes one
 * of three paths: tiles in parallel for a whole image, tile parts in turn for a region, or a
 * single pass for a reduced image. Each path opens fresh decoders on the stored path, since a
 * decoder serves one thread and one run, and copies the values out with CopyRows.
 */
#include "image/Jp2Reader.h"

#include "archive/InputBytes.h"
#include "image/BigEndian.h"
#include "image/OpenJpegHeader.h"
#include "core/ParallelRows.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace kel {
namespace {

// One decoder on one file, its main header read.
class TDecoder {
 public:
  bool Open(const std::string& path, unsigned threads) {
    static const char* const kFailures[] = {"", "cannot create a JPEG 2000 decoder", "cannot set up the decoder",
                                            "cannot open the file", "not a readable JPEG 2000 file"};
    // The step reached picks the text from kFailures, so the order of the texts must follow
    // TOpenJpegFile::TStep.
    const TOpenJpegFile::TStep reached = FFile.Open(path, OPJ_CODEC_JP2, threads);
    return reached == TOpenJpegFile::Read || Failed(kFailures[reached]);
  }

  bool Failed(const std::string& what) {
    Why(what);
    return false;
  }
  // Why the input could not be read, else OpenJPEG's last error, else `otherwise`.
  const std::string& Why(const std::string& otherwise) {
    // The chosen text is written back into the file's message, so Message() gives the same reason
    // after a failed Open.
    if (!FFile.InputError().empty()) FFile.Message() = FFile.InputError();
    if (FFile.Message().empty()) FFile.Message() = otherwise;
    return FFile.Message();
  }

  opj_codec_t* Codec() const { return FFile.Codec(); }
  opj_stream_t* Stream() const { return FFile.Stream(); }
  opj_image_t* Image() const { return FFile.Image(); }
  const std::string& Message() { return FFile.Message(); }

 private:
  TOpenJpegFile FFile;
};

// Whether the JP2 header box holds a palette box: OpenJPEG then expands the
// one component into several, and FreeImage loads a colour image.
bool HasPalette(TInputBytes* input) {
  std::uint64_t position = 0, end = UINT64_MAX;
  // The cap on boxes bounds the walk through a file made of very many tiny ones. A null input
  // counts as having no palette.
  for (int boxes = 0; boxes < 1000 && input; ++boxes) {
    unsigned char header[16];
    if (input->ReadAt(position, header, 8) != 8) return false;
    std::uint64_t length = ReadBigEndian(header, 4);
    std::uint64_t headerLength = 8;
    // A length of 1 means that the real length follows as a 64-bit number, which makes the header
    // 16 bytes long. A length of 0 means that the box runs to the end of the file.
    if (length == 1) {
      if (input->ReadAt(position + 8, header + 8, 8) != 8) return false;
      length = ReadBigEndian(header + 8, 8);
      headerLength = 16;
    }
    const std::string type(reinterpret_cast<char*>(header + 4), 4);
    if (type == "pclr") return true;
    // The code stream ends the search, as the header box comes before it. A length shorter than
    // the box's own header is damaged and would put the next position inside that header.
    if (type == "jp2c" || (length != 0 && length < headerLength)) return false;
    // Only the header is stepped over here, so the next turn reads the first sub-box. A jp2h box
    // at 32 with a length of 45 sets the end to 77 and the position to 40.
    if (type == "jp2h") {  // its sub-boxes follow its header
      end = length == 0 ? UINT64_MAX : position + length;
      position += headerLength;
    } else {
      // A box that runs to the end has nothing after it, and a length that would wrap the position
      // could send the walk backwards for good.
      if (length == 0 || length > UINT64_MAX - position) return false;
      position += length;
    }
    if (position >= end) return false;
  }
  return false;
}

// The decoded values, one per pixel, as FreeImage keeps them: cut to 16 bits.
template <typename TValue>
void CopyRows(const TValue* source, std::uint32_t width, std::uint32_t height, std::size_t sourceStride,
              const TSampleSink& sink, std::uint32_t left, std::uint32_t top) {
  for (std::uint32_t y = 0; y < height; ++y) {
    // The source stride counts values, while the sink's strides count bytes; that is why the
    // target is worked out on a byte pointer.
    const TValue* from = source + y * sourceStride;
    auto* to = reinterpret_cast<std::uint8_t*>(sink.Row(top + y)) + left * sink.SampleStride;
    // Samples 2 bytes apart form a plain array. With any other stride, as in one channel of an RGB
    // image, the bytes between the samples belong to other channels and must stay untouched.
    if (sink.SampleStride == 2) {
      auto* samples = reinterpret_cast<std::uint16_t*>(to);
      for (std::uint32_t x = 0; x < width; ++x) samples[x] = static_cast<std::uint16_t>(from[x]);
    } else {
      for (std::uint32_t x = 0; x < width; ++x)
        *reinterpret_cast<std::uint16_t*>(to + x * sink.SampleStride) = static_cast<std::uint16_t>(from[x]);
    }
  }
}

}  // namespace

TSampleSink GreySink(FIBITMAP* image) {
  const unsigned height = FreeImage_GetHeight(image);
  const auto pitch = static_cast<std::ptrdiff_t>(FreeImage_GetPitch(image));
  return {FreeImage_GetScanLine(image, static_cast<int>(height) - 1), -pitch, 2};
}

// Channels count from 1 in the order they lie in memory, with 6 bytes from pixel to pixel. Channel
// 3 starts at byte 4 of each row; the row step is GreySink's, as it comes from the image's own
// pitch.
TSampleSink ChannelSink(FIBITMAP* image, int channel) {
  TSampleSink sink = GreySink(image);
  sink.First += (channel - 1) * 2;
  sink.SampleStride = 6;
  return sink;
}

unsigned DecodeThreads() { return CoreCount(); }

// Divides each edge by 2^reduce, rounding up as JPEG 2000 does: 10980 halved four times gives
// (10980 + 15) >> 4 = 687. Parts that share an edge still share it afterwards, so they meet
// without gap or overlap. The sum is made in 64 bits because an edge near 2^32 would wrap.
TJp2Rect ReducedRect(const TJp2Rect& rect, unsigned reduce) {
  const auto reduced = [reduce](std::uint32_t edge) {
    return static_cast<std::uint32_t>((std::uint64_t{edge} + (std::uint64_t{1} << reduce) - 1) >> reduce);
  };
  return {reduced(rect.Left), reduced(rect.Top), reduced(rect.Right), reduced(rect.Bottom)};
}

TJp2Reader::TJp2Reader() = default;
TJp2Reader::~TJp2Reader() = default;

// Returns false so that callers can record the error and leave in one statement. FPath must be set
// before.
bool TJp2Reader::Fail(const std::string& message) {
  FError = FPath + ": " + message;
  return false;
}

bool TJp2Reader::Open(const std::string& path) {
  FPath = path;
  // The results of an earlier file are dropped first, so a failed Open cannot leave the old header
  // in place for Decode.
  FHeader = TJp2Header{};
  FError.clear();
  FInput.reset();
  TDecoder decoder;
  if (!decoder.Open(path, 1)) return Fail(decoder.Message());
  std::string why;
  // A second input on the same file, kept apart from the decoder's own, through which HasPalette
  // walks the boxes.
  FInput = TInputBytes::Open(path, why);
  const opj_image_t& image = *decoder.Image();
  const opj_image_comp_t& component = image.comps[0];
  FHeader.Width = component.w;
  FHeader.Height = component.h;
  FHeader.Components = image.numcomps;
  FHeader.Precision = component.prec;
  FHeader.Signed = component.sgnd != 0;
  opj_codestream_info_v2_t* info = opj_get_cstr_info(decoder.Codec());
  if (info) {
    FHeader.TilesAcross = info->tw;
    FHeader.TilesDown = info->th;
    FHeader.TileWidth = info->tdx;
    FHeader.TileHeight = info->tdy;
    FHeader.TileOriginX = info->tx0;
    FHeader.TileOriginY = info->ty0;
    // The number of resolutions is one more than the number of halvings: five halvings give 6
    // levels, and Reduce may then be 0 to 5.
    if (info->m_default_tile_info.tccp_info)
      FHeader.Levels = std::max<std::uint32_t>(1, info->m_default_tile_info.tccp_info[0].numresolutions);
    opj_destroy_cstr_info(&info);
  }
  if (static_cast<std::uint64_t>(FHeader.Width) * FHeader.Height > kMaxJp2Samples)
    return Fail("the image claims " + std::to_string(FHeader.Width) + " x " + std::to_string(FHeader.Height) +
                " pixels, more than this reader accepts");
  // CopyRows writes one value per pixel from the top-left corner, so subsampled components and
  // shifted origins are ruled out, as are signed values, which 16 unsigned bits cannot hold. The
  // palette is looked for last because that reads the file again.
  FHeader.GreySixteen = image.numcomps == 1 && component.prec >= 9 && component.prec <= 16 && !component.sgnd &&
                        component.dx == 1 && component.dy == 1 && image.x0 == 0 && image.y0 == 0 &&
                        component.factor == 0 && FHeader.Width > 0 && FHeader.Height > 0 && !HasPalette(FInput.get());
  return true;
}

bool TJp2Reader::Decode(const TJp2Rect& rect, const TSampleSink& sink, unsigned threads, const TWorkMeter& meter) {
  return Decode(rect, sink, TJp2Decoding{threads, 0, meter, {}});
}

bool TJp2Reader::Decode(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how) {
  if (!FHeader.GreySixteen) return Fail("not a single-band image of 9 to 16 unsigned bits");
  // Empty regions are refused too, so the paths below can count on at least one pixel at full
  // size.
  if (rect.Left >= rect.Right || rect.Top >= rect.Bottom || rect.Right > FHeader.Width ||
      rect.Bottom > FHeader.Height)
    return Fail("the region lies outside the image");
  if (how.Reduce >= FHeader.Levels)
    return Fail("the image has " + std::to_string(FHeader.Levels) + " resolution levels, not " +
                std::to_string(how.Reduce + 1));
  TJp2Decoding decoding = how;
  decoding.Threads = std::max(1u, how.Threads);
  const bool whole = rect.Left == 0 && rect.Top == 0 && rect.Right == FHeader.Width && rect.Bottom == FHeader.Height;
  // A whole tiled image: whole tiles on a decoder per thread keep every core
  // busy through every stage. A region: only the code-blocks it needs, tile
  // after tile, the cores sharing each tile. Either way a cancel is seen
  // between tiles. A reduced image is small and quick: one pass over the
  // codestream decodes it, where a decoder a tile would read the codestream
  // up to its tile again and again (3 s instead of 0.4 s for a full tile
  // halved four times).
  bool decoded = false;
  if (how.Reduce > 0) decoded = DecodeInOnePass(rect, sink, decoding);
  else if (whole && decoding.Threads > 1 && FHeader.TilesAcross * FHeader.TilesDown > 1)
    decoded = DecodeTilesInParallel(sink, decoding);
  else decoded = DecodeRegion(rect, sink, decoding);
  // The tile loops leave early on a cancel without reporting an error. The meter is asked again
  // here, before their true can pass for a complete image.
  how.Meter.StopIfCancelled();
  return decoded;
}

bool TJp2Reader::DecodeTilesInParallel(const TSampleSink& sink, const TJp2Decoding& how) {
  const std::uint32_t tiles = FHeader.TilesAcross * FHeader.TilesDown;
  const TJp2Rect image = ReducedRect({0, 0, FHeader.Width, FHeader.Height}, how.Reduce);
  const TWorkMeter& meter = how.Meter;
  // Workers draw tile numbers from `next`, so a fast one simply takes more tiles. `done` counts
  // finished tiles apart from that, because they do not finish in the order they were drawn.
  std::atomic<std::uint32_t> next{0}, done{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::string error;
  // Each worker opens a decoder of its own with one thread, as an OpenJPEG codec cannot be shared
  // between threads and the workers already occupy the cores. A failure or a cancel is noticed
  // before the next tile starts, not within one.
  auto work = [&] {
    TDecoder decoder;
    bool ok = decoder.Open(FPath, 1) &&
              (how.Reduce == 0 || opj_set_decoded_resolution_factor(decoder.Codec(), how.Reduce) != OPJ_FALSE);
    for (std::uint32_t index = next++; ok && !failed && index < tiles && !meter.Cancelled(); index = next++) {
      ok = opj_get_decoded_tile(decoder.Codec(), decoder.Stream(), decoder.Image(), index) != OPJ_FALSE;
      // OpenJPEG keeps the tile's origin on the full-size grid, its size reduced.
      const opj_image_comp_t& component = decoder.Image()->comps[0];
      // Only the origin matters here, so the rectangle is empty; the size comes from the
      // component, which has it reduced already.
      const TJp2Rect tile = ReducedRect({component.x0, component.y0, component.x0, component.y0}, how.Reduce);
      // The tile must lie within the image before anything is copied, or CopyRows would write
      // outside the sink's memory. The sums are made in 64 bits so that they cannot wrap and slip
      // past the test.
      ok = ok && decoder.Image()->numcomps == 1 && component.data &&
           std::uint64_t{tile.Left} + component.w <= image.Right && std::uint64_t{tile.Top} + component.h <= image.Bottom;
      if (!ok) break;
      const TJp2Rect placed{tile.Left, tile.Top, tile.Left + component.w, tile.Top + component.h};
      // TileReady comes before the tile's samples are written and TileDone after. Both run on the
      // worker's thread, so calls for different tiles can overlap.
      if (how.TileReady) how.TileReady(placed);
      CopyRows(component.data, component.w, component.h, component.w, sink, tile.Left, tile.Top);
      if (how.TileDone) how.TileDone(placed);
      meter.Done(static_cast<double>(++done) / tiles);
    }
    // A worker that stopped because another one failed still has `ok` set and adds no error. Of
    // several failures, the first to take the lock gives the message.
    if (ok) return;
    failed = true;
    std::lock_guard<std::mutex> lock(errorLock);
    if (error.empty()) error = decoder.Why("damaged tile");
  };
  std::vector<std::thread> workers;
  // Counts from 1 because the calling thread does a share itself: 8 threads and 4 tiles start 3
  // workers.
  for (unsigned i = 1; i < std::min(how.Threads, tiles); ++i) workers.emplace_back(work);
  work();
  for (auto& worker : workers) worker.join();
  // All workers have been joined, so `error` can be read without the lock.
  return failed ? Fail(error) : true;
}

// The region's tiles one after another, each decoded only where the region
// covers it (only the code-blocks it needs), the cores sharing each tile.
bool TJp2Reader::DecodeRegion(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how) {
  const std::vector<TJp2Rect> parts = TilePartsOf(rect);
  std::string error;
  for (std::size_t done = 0; done < parts.size() && !how.Meter.Cancelled(); ++done) {
    // A part narrower than the reduction's pixels holds no pixel of its own.
    const TJp2Rect reduced = ReducedRect(parts[done], how.Reduce);
    // With one halving, a part from 1 to 2 has both edges at 1 and so no width. It is skipped
    // because DecodePart would have nothing to decode, yet it counts as progress so that the meter
    // still reaches 1.
    const bool empty = reduced.Width() == 0 || reduced.Height() == 0;
    if (!empty && !DecodePart(parts[done], rect, sink, how, error)) return Fail(error);
    how.Meter.Done(static_cast<double>(done + 1) / parts.size());
  }
  return true;
}

// The region is passed both as the part and as the whole, so its samples land at the sink's
// corner. OpenJPEG is not interrupted during the pass, so a cancel is looked for before it starts.
bool TJp2Reader::DecodeInOnePass(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how) {
  how.Meter.StopIfCancelled();
  const TJp2Rect reduced = ReducedRect(rect, how.Reduce);
  std::string error;
  if (reduced.Width() > 0 && reduced.Height() > 0 && !DecodePart(rect, rect, sink, how, error)) return Fail(error);
  how.Meter.Done(1);
  return true;
}

// The region cut along the tile grid, row after row of tiles.
std::vector<TJp2Rect> TJp2Reader::TilePartsOf(const TJp2Rect& rect) const {
  // At least 1, since firstEdge divides by these sizes and nextEdge must move forward.
  const std::uint32_t tileWidth = std::max(1u, FHeader.TileWidth), tileHeight = std::max(1u, FHeader.TileHeight);
  // The grid's origin never lies below or right of the image's top-left corner.
  const auto firstEdge = [](std::uint32_t from, std::uint32_t origin, std::uint32_t size) {
    // Rounds down to the grid line at or before `from`: 1500 with origin 0 and size 1024 gives
    // 1024.
    return origin + (from - origin) / size * size;
  };
  const auto nextEdge = [](std::uint32_t edge, std::uint32_t size, std::uint32_t end) {
    // Clipping to the region's end also ends the loops below, and the 64-bit sum keeps an edge
    // near 2^32 from wrapping to a small one.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{edge} + size, end));
  };
  std::vector<TJp2Rect> parts;
  // A region from 1500 to 2500 across tiles of 1024 starts at 1024 and yields the parts 1500 to
  // 2048 and 2048 to 2500. The first is cut by max and the last by nextEdge.
  for (std::uint32_t top = firstEdge(rect.Top, FHeader.TileOriginY, tileHeight); top < rect.Bottom;
       top = nextEdge(top, tileHeight, rect.Bottom))
    for (std::uint32_t left = firstEdge(rect.Left, FHeader.TileOriginX, tileWidth); left < rect.Right;
         left = nextEdge(left, tileWidth, rect.Right))
      parts.push_back({std::max(left, rect.Left), std::max(top, rect.Top), nextEdge(left, tileWidth, rect.Right),
                       nextEdge(top, tileHeight, rect.Bottom)});
  return parts;
}

// Decodes one part, given in full-size image coordinates, and places it relative to the corner of
// `rect`, the region that the sink covers.
bool TJp2Reader::DecodePart(const TJp2Rect& part, const TJp2Rect& rect, const TSampleSink& sink,
                            const TJp2Decoding& how, std::string& error) const {
  TDecoder decoder;
  const TJp2Rect reduced = ReducedRect(part, how.Reduce), origin = ReducedRect(rect, how.Reduce);
  // The order matters: the header must have been read before the reduction is set, and the
  // reduction before the area, whose reduced size OpenJPEG works out from it. The first step to
  // fail skips the rest.
  const bool decoded =
      decoder.Open(FPath, how.Threads) &&
      (how.Reduce == 0 || opj_set_decoded_resolution_factor(decoder.Codec(), how.Reduce) != OPJ_FALSE) &&
      opj_set_decode_area(decoder.Codec(), decoder.Image(), static_cast<OPJ_INT32>(part.Left),
                          static_cast<OPJ_INT32>(part.Top), static_cast<OPJ_INT32>(part.Right),
                          static_cast<OPJ_INT32>(part.Bottom)) &&
      opj_decode(decoder.Codec(), decoder.Stream(), decoder.Image()) &&
      opj_end_decompress(decoder.Codec(), decoder.Stream());
  // May be null when the decoder did not open, so it is looked at only once `decoded` holds. The
  // size test below matters as well: CopyRows takes the reduced width as the source stride and
  // would read past the samples if they were fewer.
  const opj_image_t* image = decoder.Image();
  // OpenJPEG keeps the region's origin on the full-size grid, its size reduced.
  const bool complete = decoded && image->numcomps == 1 && image->comps[0].data &&
                        image->comps[0].x0 == part.Left && image->comps[0].y0 == part.Top &&
                        image->comps[0].w == reduced.Width() && image->comps[0].h == reduced.Height();
  if (!complete) {
    error = decoder.Why("damaged tile");
    return false;
  }
  // For a region starting at 1500, the part at 2048 goes to column 548; halved once, it goes to
  // 1024 - 750 = 274. Both corners are reduced before the subtraction, so that the rounding agrees
  // between neighbouring parts.
  const TJp2Rect placed{reduced.Left - origin.Left, reduced.Top - origin.Top, reduced.Right - origin.Left,
                        reduced.Bottom - origin.Top};
  if (how.TileReady) how.TileReady(placed);
  CopyRows(image->comps[0].data, reduced.Width(), reduced.Height(), reduced.Width(), sink, placed.Left, placed.Top);
  if (how.TileDone) how.TileDone(placed);
  return true;
}

}  // namespace kel
