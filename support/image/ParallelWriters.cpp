/*
 * Chooses between the parallel writers and FreeImage for a 16-bit RGB picture. Both entry points
 * apply the same format and flag tests: the one with a bitmap falls back to FreeImage, while the
 * one with rows has no bitmap to hand over and fails. What passes is written to a temporary path
 * that SaveBesideThenRename supplies.
 */
#include "image/ParallelWriters.h"

#include "core/ParallelRows.h"
#include "image/ImageFile.h"
#include "image/Rgb16Rows.h"
#include "image/SafeSave.h"

#include <zlib.h>

namespace kel {

namespace {

// Uncompressed and interlaced PNGs are turned down; other flag bits do not matter here.
bool OurPng(FREE_IMAGE_FORMAT format, int flags) {
  return format == FIF_PNG && (flags & PNG_Z_NO_COMPRESSION) == 0 && (flags & PNG_INTERLACED) == 0;
}

// The flags must equal TIFF_DEFLATE exactly, so one extra bit already rules the writer out.
bool OurTiff(FREE_IMAGE_FORMAT format, int flags) { return format == FIF_TIFF && flags == TIFF_DEFLATE; }

}  // namespace

TSaveResult SaveRgb16Replacing(FREE_IMAGE_FORMAT format, FIBITMAP* image, const std::string& target, int flags,
                               const std::vector<std::string>& inputs, const TMoreTiffTags& tiffTags,
                               const TWorkMeter& meter) {
  if (!IsRgb16(image) || !(OurPng(format, flags) || OurTiff(format, flags)))
    return SaveImageReplacing(format, image, target, flags, inputs);
  // The same tests run again in there and pass, since format and flags are unchanged.
  return SaveRgb16RowsReplacing(format, RowsOf(image), target, flags, inputs, tiffTags, meter);
}

TSaveResult SaveRgb16RowsReplacing(FREE_IMAGE_FORMAT format, const TRgb16Rows& rows, const std::string& target,
                                   int flags, const std::vector<std::string>& inputs, const TMoreTiffTags& tiffTags,
                                   const TWorkMeter& meter) {
  const bool png = OurPng(format, flags);
  if (!png && !OurTiff(format, flags)) return TSaveResult::Failure("no parallel writer for this format");
  // FreeImage's PNG levels: 1 to 9 in the low bits, 0 for zlib's default.
  const int level = (flags & 0x0F) != 0 ? (flags & 0x0F) : Z_DEFAULT_COMPRESSION;
  const unsigned threads = CoreCount();
  return SaveBesideThenRename(
      target,
      TWriter([&](const std::string& temp) {
        // `level` matters to PNG only and `tiffTags` to TIFF only.
        return png ? WritePng48(rows, temp, level, threads, meter) : WriteTiff48(rows, temp, threads, tiffTags, meter);
      }),
      inputs, meter);
}

}  // namespace kel
