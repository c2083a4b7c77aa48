#include "image/JpegWriter.h"

#include "core/ParallelRows.h"
#include "image/CheckedFile.h"
#include "image/OrderedPipeline.h"

#include <FreeImage.h>

#include <cerrno>
#include <csetjmp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace kel {
namespace {

constexpr std::size_t kBufferBytes = 1 << 20;
constexpr std::int32_t kRowsBetweenChecks = 16;
// A strip of 64 MCU rows (1024 picture rows at 4:2:0): a full tile's
// picture is 11 strips, encoded side by side on all cores.
constexpr std::int32_t kMcuRowsPerStrip = 64;
// FreeImage's bitmaps say 72 dots per inch (2835 dots per metre) unless set
// otherwise; its writer puts that into the JFIF header.
constexpr std::uint16_t kDotsPerInch = static_cast<std::uint16_t>(0.5 + 0.0254 * 2835);

// FreeImage's quality for its flags: a named quality, else the low seven
// bits, else "good" (75).
int QualityOf(int flags) {
  if ((flags & JPEG_QUALITYBAD) == JPEG_QUALITYBAD) return 10;
  if ((flags & JPEG_QUALITYAVERAGE) == JPEG_QUALITYAVERAGE) return 25;
  if ((flags & JPEG_QUALITYNORMAL) == JPEG_QUALITYNORMAL) return 50;
  if ((flags & JPEG_QUALITYGOOD) == JPEG_QUALITYGOOD) return 75;
  if ((flags & JPEG_QUALITYSUPERB) == JPEG_QUALITYSUPERB) return 100;
  return (flags & 0x7F) > 0 ? (flags & 0x7F) : 75;
}

// The luminance component's sampling for each subsampling flag; the chroma
// components stay at 1 x 1. No flag: libjpeg's defaults (2 x 2).
struct TSampling {
  int Flag, Horizontal, Vertical;
};
constexpr TSampling kSamplings[] = {{JPEG_SUBSAMPLING_411, 4, 1},
                                    {JPEG_SUBSAMPLING_420, 2, 2},
                                    {JPEG_SUBSAMPLING_422, 2, 1},
                                    {JPEG_SUBSAMPLING_444, 1, 1}};
constexpr TSampling kDefaultSampling = {0, 2, 2};

const TSampling& SamplingOf(int flags) {
  for (const TSampling& sampling : kSamplings)
    if ((flags & sampling.Flag) == sampling.Flag) return sampling;
  return kDefaultSampling;
}

void SetSubsampling(jpeg_compress_struct& compress, int flags) {
  const TSampling& sampling = SamplingOf(flags);
  if (sampling.Flag == 0) return;
  compress.comp_info[0].h_samp_factor = sampling.Horizontal;
  compress.comp_info[0].v_samp_factor = sampling.Vertical;
  for (int component = 1; component < 3; ++component)
    compress.comp_info[component].h_samp_factor = compress.comp_info[component].v_samp_factor = 1;
}

// An MCU, the unit that a restart interval counts: 8 x 8 samples of the
// luminance component's sampling.
struct TMcu {
  std::int32_t Width, Height;
};
TMcu McuOf(int flags) {
  const TSampling& sampling = SamplingOf(flags);
  return {8 * sampling.Horizontal, 8 * sampling.Vertical};
}

// What this writer leaves to FreeImage: progressive, optimised or CMYK files.
constexpr int kFlagsNotTaken = JPEG_PROGRESSIVE | JPEG_OPTIMIZE | JPEG_BASELINE;

// libjpeg's destination: the compressed bytes of one strip, in memory.
struct TDestination {
  jpeg_destination_mgr manager{};
  std::vector<JOCTET> bytes = std::vector<JOCTET>(kBufferBytes);
};

struct TErrorExit {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
};

void OnError(j_common_ptr common) { std::longjmp(reinterpret_cast<TErrorExit*>(common->err)->jump, 1); }
void NoMessage(j_common_ptr) {}

TDestination& DestinationOf(j_compress_ptr compress) { return *reinterpret_cast<TDestination*>(compress->dest); }

void InitDestination(j_compress_ptr compress) {
  TDestination& destination = DestinationOf(compress);
  destination.manager.next_output_byte = destination.bytes.data();
  destination.manager.free_in_buffer = destination.bytes.size();
}

// The buffer is full: it grows by half.
boolean EmptyBuffer(j_compress_ptr compress) {
  TDestination& destination = DestinationOf(compress);
  const std::size_t used = destination.bytes.size();
  destination.bytes.resize(used + used / 2);
  destination.manager.next_output_byte = destination.bytes.data() + used;
  destination.manager.free_in_buffer = destination.bytes.size() - used;
  return TRUE;
}

void TermDestination(j_compress_ptr compress) {
  TDestination& destination = DestinationOf(compress);
  destination.bytes.resize(destination.bytes.size() - destination.manager.free_in_buffer);
}

// The JPEG settings of FreeImage's save flags, for a picture of that size;
// libjpeg reads the blue-green-red rows as they are.
void SetUp(jpeg_compress_struct& compress, std::int32_t width, std::int32_t height, int flags) {
  compress.image_width = static_cast<JDIMENSION>(width);
  compress.image_height = static_cast<JDIMENSION>(height);
  compress.input_components = 3;
  compress.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&compress);
  compress.X_density = compress.Y_density = kDotsPerInch;
  compress.density_unit = 1;  // dots per inch
  SetSubsampling(compress, flags);
  jpeg_set_quality(&compress, QualityOf(flags), TRUE);
}

// Rows handed to libjpeg so far, by all strips, told to the meter as they go.
class TRowsWritten {
 public:
  TRowsWritten(std::int32_t height, const TWorkMeter& meter) : FHeight(height), FMeter(meter) {}
  void Add(std::int32_t rows) { FMeter.Done(static_cast<double>(FRows += rows) / FHeight); }
  const TWorkMeter& Meter() const { return FMeter; }

 private:
  std::int32_t FHeight;
  const TWorkMeter& FMeter;
  std::atomic<std::int64_t> FRows{0};
};

// Feeds `rows` rows from `top` to the started compression, a few at a time,
// while the run is not cancelled.
void WriteRows(jpeg_compress_struct& compress, const TPictureRows& picture, std::int32_t top, std::int32_t rows,
               TRowsWritten& written) {
  const TWorkMeter& meter = written.Meter();
  while (compress.next_scanline < compress.image_height && !meter.Cancelled()) {
    JSAMPROW lines[kRowsBetweenChecks];
    const auto first = top + static_cast<std::int32_t>(compress.next_scanline);
    const std::int32_t count = std::min(kRowsBetweenChecks, top + rows - first);
    for (std::int32_t i = 0; i < count; ++i)
      lines[i] = const_cast<JSAMPROW>(picture.First + static_cast<std::size_t>(first + i) * picture.RowBytes);
    jpeg_write_scanlines(&compress, lines, static_cast<JDIMENSION>(count));
    written.Add(count);
  }
}

// A strip of the picture as a JPEG of its own. None when libjpeg fails (it
// has no memory, say) or the run is cancelled between rows. libjpeg's errors
// jump out through `errors`; nothing between owns memory that a jump would lose.
std::optional<std::vector<JOCTET>> CompressStrip(const TPictureRows& picture, std::int32_t top, std::int32_t rows,
                                                 int flags, TRowsWritten& written) {
  TErrorExit errors;
  TDestination destination;
  destination.manager.init_destination = InitDestination;
  destination.manager.empty_output_buffer = EmptyBuffer;
  destination.manager.term_destination = TermDestination;
  jpeg_compress_struct compress{};
  compress.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnError;
  errors.manager.output_message = NoMessage;
  volatile bool whole = false;  // read after a jump
  if (setjmp(errors.jump) == 0) {
    jpeg_create_compress(&compress);
    compress.dest = &destination.manager;
    SetUp(compress, picture.Width, rows, flags);
    jpeg_start_compress(&compress, TRUE);
    WriteRows(compress, picture, top, rows, written);
    whole = compress.next_scanline == compress.image_height;
    if (whole) jpeg_finish_compress(&compress);
  }
  jpeg_destroy_compress(&compress);
  if (!whole) return std::nullopt;
  return std::move(destination.bytes);
}

std::size_t SegmentLength(const std::vector<JOCTET>& bytes, std::size_t at) {
  return (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Where the scan data of a JPEG that libjpeg wrote begins (after its SOS
// segment), and where its SOF0 and SOS segments are.
struct TLayout {
  std::size_t frame = 0, scanHeader = 0, scan = 0;
};

std::optional<TLayout> LayoutOf(const std::vector<JOCTET>& bytes) {
  TLayout layout;
  std::size_t at = 2;  // after SOI
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const JOCTET marker = bytes[at + 1];
    const std::size_t end = at + 2 + SegmentLength(bytes, at);
    if (marker == 0xC0) layout.frame = at;
    if (marker == 0xDA) {
      layout.scanHeader = at;
      layout.scan = end;
      if (layout.frame == 0 || layout.scan + 2 > bytes.size()) return std::nullopt;
      return layout;
    }
    at = end;
  }
  return std::nullopt;
}

// Strips encoded apart become one JPEG: the first strip's headers with the
// whole height and a restart interval of a strip's MCUs, then each strip's
// scan data, a restart marker between two. A restart resets what the
// encoder carries from block to block, and each strip but the last holds
// whole MCU rows, so the file decodes to exactly the pixels of one encoding
// of the whole picture.
class TStripJoiner {
 public:
  TStripJoiner(TCheckedFile& file, std::int32_t height, std::uint32_t mcusPerStrip)
      : FFile(file), FHeight(height), FInterval(mcusPerStrip) {}

  bool Add(std::size_t index, const std::vector<JOCTET>& strip) {
    const std::optional<TLayout> layout = LayoutOf(strip);
    if (!layout) return false;
    if (index == 0 && !WriteHeaders(strip, *layout)) return false;
    if (index > 0) {
      const JOCTET restart[] = {0xFF, static_cast<JOCTET>(0xD0 + (index - 1) % 8)};
      if (!FFile.Write(restart, sizeof restart)) return false;
    }
    return FFile.Write(strip.data() + layout->scan, strip.size() - layout->scan - 2);  // without its EOI
  }
  bool Finish() {
    const JOCTET end[] = {0xFF, 0xD9};
    return FFile.Write(end, sizeof end);
  }

 private:
  bool WriteHeaders(const std::vector<JOCTET>& strip, const TLayout& layout) {
    std::vector<JOCTET> headers(strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(layout.scan));
    headers[layout.frame + 5] = static_cast<JOCTET>(FHeight >> 8);
    headers[layout.frame + 6] = static_cast<JOCTET>(FHeight & 0xFF);
    const JOCTET restarts[] = {0xFF, 0xDD, 0, 4, static_cast<JOCTET>(FInterval >> 8),
                               static_cast<JOCTET>(FInterval & 0xFF)};
    headers.insert(headers.begin() + static_cast<std::ptrdiff_t>(layout.scanHeader), restarts,
                   restarts + sizeof restarts);
    return FFile.Write(headers.data(), headers.size());
  }

  TCheckedFile& FFile;
  std::int32_t FHeight;
  std::uint32_t FInterval;
};

}  // namespace

TSaveResult WriteJpeg24(const TPictureRows& picture, const std::string& path, int flags, const TWorkMeter& meter) {
  if (picture.Width <= 0 || picture.Height <= 0) return TSaveResult::Failure("the picture is empty");
  if ((flags & kFlagsNotTaken) != 0) return TSaveResult::Failure("progressive and optimised JPEG files are not written");
  const TMcu mcu = McuOf(flags);
  const std::int32_t stripRows = mcu.Height * kMcuRowsPerStrip;
  // The restart interval counts MCUs in 16 bits: a picture too wide for it
  // is written in one piece, as one no taller than a strip is.
  const std::uint32_t interval =
      static_cast<std::uint32_t>((picture.Width + mcu.Width - 1) / mcu.Width) * kMcuRowsPerStrip;
  const std::size_t strips =
      interval <= 0xFFFF ? static_cast<std::size_t>((picture.Height + stripRows - 1) / stripRows) : 1;
  TCheckedFile file(path);
  if (!file.IsOpen()) return file.Outcome(false, "");
  TStripJoiner joiner(file, picture.Height, interval);
  TRowsWritten rowsDone(picture.Height, meter);
  const bool written = ProduceInOrder<std::vector<JOCTET>>(
      strips, strips > 1 ? CoreCount() : 1,
      [&](std::size_t index) {
        const std::int32_t top = static_cast<std::int32_t>(index) * stripRows;
        const std::int32_t rows = strips > 1 ? std::min(stripRows, picture.Height - top) : picture.Height;
        auto strip = CompressStrip(picture, top, rows, flags, rowsDone);
        if (!strip) throw std::runtime_error("the strip was not compressed");
        return std::move(*strip);
      },
      [&](std::size_t index, std::vector<JOCTET>& strip) {
        if (strips == 1) return file.Write(strip.data(), strip.size());
        return joiner.Add(index, strip) && (index + 1 < strips || joiner.Finish());
      });
  if (!written && meter.Cancelled()) return TSaveResult::SystemFailure(ECANCELED, "");
  return file.Outcome(written, "libjpeg could not encode the picture");
}

}  // namespace kel
