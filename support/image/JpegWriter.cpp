#include "image/JpegWriter.h"

#include "image/CheckedFile.h"

#include <FreeImage.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace kel {
namespace {

constexpr std::size_t kBufferBytes = 4096;
constexpr std::int32_t kRowsBetweenChecks = 16;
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

// The luminance component's sampling for a subsampling flag; the chroma
// components stay at 1 x 1. None: libjpeg's defaults (2 x 2).
void SetSubsampling(jpeg_compress_struct& compress, int flags) {
  const struct {
    int flag, horizontal, vertical;
  } kinds[] = {{JPEG_SUBSAMPLING_411, 4, 1}, {JPEG_SUBSAMPLING_420, 2, 2}, {JPEG_SUBSAMPLING_422, 2, 1},
               {JPEG_SUBSAMPLING_444, 1, 1}};
  for (const auto& kind : kinds) {
    if ((flags & kind.flag) != kind.flag) continue;
    compress.comp_info[0].h_samp_factor = kind.horizontal;
    compress.comp_info[0].v_samp_factor = kind.vertical;
    for (int component = 1; component < 3; ++component)
      compress.comp_info[component].h_samp_factor = compress.comp_info[component].v_samp_factor = 1;
    return;
  }
}

// What this writer leaves to FreeImage: progressive, optimised or CMYK files.
constexpr int kFlagsNotTaken = JPEG_PROGRESSIVE | JPEG_OPTIMIZE | JPEG_BASELINE;

// libjpeg's destination: its output buffer goes to the checked file.
struct TDestination {
  jpeg_destination_mgr manager{};
  TCheckedFile* file = nullptr;
  std::vector<JOCTET> buffer = std::vector<JOCTET>(kBufferBytes);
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
  destination.manager.next_output_byte = destination.buffer.data();
  destination.manager.free_in_buffer = destination.buffer.size();
}

boolean EmptyBuffer(j_compress_ptr compress) {
  TDestination& destination = DestinationOf(compress);
  if (!destination.file->Write(destination.buffer.data(), destination.buffer.size()))
    compress->err->error_exit(reinterpret_cast<j_common_ptr>(compress));
  InitDestination(compress);
  return TRUE;
}

void TermDestination(j_compress_ptr compress) {
  TDestination& destination = DestinationOf(compress);
  const std::size_t left = destination.buffer.size() - destination.manager.free_in_buffer;
  if (!destination.file->Write(destination.buffer.data(), left))
    compress->err->error_exit(reinterpret_cast<j_common_ptr>(compress));
}

// Blue-green-red to libjpeg's red-green-blue.
void ToRgb(const std::uint8_t* bgr, std::int32_t width, std::uint8_t* rgb) {
  for (std::int32_t x = 0; x < width; ++x, bgr += 3, rgb += 3) {
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
  }
}

// The compression itself; false when cancelled. libjpeg's errors jump out
// through `errors`, so nothing here owns memory that a jump would lose.
bool Compress(jpeg_compress_struct& compress, const TPictureRows& picture, int flags, const TWorkMeter& meter,
              std::vector<std::uint8_t>& row) {
  compress.image_width = static_cast<JDIMENSION>(picture.Width);
  compress.image_height = static_cast<JDIMENSION>(picture.Height);
  compress.input_components = 3;
  compress.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compress);
  compress.X_density = compress.Y_density = kDotsPerInch;
  compress.density_unit = 1;  // dots per inch
  SetSubsampling(compress, flags);
  jpeg_set_quality(&compress, QualityOf(flags), TRUE);
  jpeg_start_compress(&compress, TRUE);
  while (compress.next_scanline < compress.image_height) {
    const auto y = static_cast<std::int32_t>(compress.next_scanline);
    if (y % kRowsBetweenChecks == 0) {
      if (meter.Cancelled()) return false;
      meter.Done(static_cast<double>(y) / picture.Height);
    }
    ToRgb(picture.First + static_cast<std::size_t>(y) * picture.RowBytes, picture.Width, row.data());
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&compress, rows, 1);
  }
  jpeg_finish_compress(&compress);
  meter.Done(1);
  return true;
}

}  // namespace

TSaveResult WriteJpeg24(const TPictureRows& picture, const std::string& path, int flags, const TWorkMeter& meter) {
  if (picture.Width <= 0 || picture.Height <= 0) return TSaveResult::Failure("the picture is empty");
  if ((flags & kFlagsNotTaken) != 0) return TSaveResult::Failure("progressive and optimised JPEG files are not written");
  TCheckedFile file(path);
  if (!file.IsOpen()) return file.Outcome(false, "");
  TErrorExit errors;
  TDestination destination;
  destination.file = &file;
  destination.manager.init_destination = InitDestination;
  destination.manager.empty_output_buffer = EmptyBuffer;
  destination.manager.term_destination = TermDestination;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.Width) * 3);
  jpeg_compress_struct compress{};
  compress.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnError;
  errors.manager.output_message = NoMessage;
  bool whole = false;
  if (setjmp(errors.jump) == 0) {
    jpeg_create_compress(&compress);
    compress.dest = &destination.manager;
    whole = Compress(compress, picture, flags, meter, row);
  }
  jpeg_destroy_compress(&compress);
  if (!whole && meter.Cancelled()) return TSaveResult::SystemFailure(ECANCELED, "");
  return file.Outcome(whole, "libjpeg could not encode the picture");
}

}  // namespace kel
