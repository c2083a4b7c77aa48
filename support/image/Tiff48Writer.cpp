// Deflate: libdeflate at level 6, the default level, because each strip is a
// zlib stream of its own (no piece has to end on a byte boundary inside a
// stream) and libtiff here deflates with libdeflate itself, so the strips are
// the bytes FreeImage's TIFF writer makes; libtiff only lays out the file.
#include "image/Tiff48Writer.h"

#include "image/CheckedFile.h"
#include "image/OrderedPipeline.h"
#include "image/Rgb16Rows.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kel {
namespace {

using TBytes = std::vector<std::uint8_t>;

// The handle libtiff passes back to each callback is the TCheckedFile that WriteTiff48 gave to
// TIFFClientOpen.
TCheckedFile& FileOf(thandle_t handle) { return *static_cast<TCheckedFile*>(handle); }

tmsize_t TiffRead(thandle_t handle, void* data, tmsize_t size) {
  return static_cast<tmsize_t>(FileOf(handle).Read(data, static_cast<std::size_t>(size)));
}
// All or nothing: a failed write is reported as 0 bytes, which differs from the size asked for and
// so tells libtiff of the failure.
tmsize_t TiffWrite(thandle_t handle, void* data, tmsize_t size) {
  return FileOf(handle).Write(data, static_cast<std::size_t>(size)) ? size : 0;
}
toff_t TiffSeek(thandle_t handle, toff_t offset, int origin) {
  TCheckedFile& file = FileOf(handle);
  return file.Seek(static_cast<std::int64_t>(offset), origin) ? static_cast<toff_t>(file.Tell())
                                                              : static_cast<toff_t>(-1);
}
// Does nothing because WriteTiff48 owns the file and still needs it for Outcome after TIFFClose.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<toff_t>(FileOf(handle).Size()); }
// Zero tells libtiff that the file cannot be mapped, so it goes through the read callback instead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// The tags FreeImage writes for a 48-bit image with deflate compression.
void SetTiffTags(TIFF* tiff, const TRgb16Rows& image) {
  TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.Width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.Height);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // TIFF wants dots per inch here: 2835 dots per metre * 0.0254 is 72.009, rounded to 72.
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(std::round(image.DotsPerMeterX * 0.0254)));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(std::round(image.DotsPerMeterY * 0.0254)));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
  // Passing -1 asks libtiff for its own strip height, which it works out from the bytes in a row;
  // the width, samples and bits must therefore be set before this.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, static_cast<std::uint32_t>(-1)));
}

// Lets unique_ptr free the compressor on every way out of DeflateStrips, the early returns
// included.
struct TDeflater {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Strips [first, last), each a zlib stream at the default level (6), as libtiff makes them.
std::optional<std::vector<TBytes>> DeflateStrips(const TRgb16Rows& image, std::uint32_t rowsPerStrip,
                                                 std::uint32_t first, std::uint32_t last) {
  // One compressor for each call, since pieces are deflated on several threads and a libdeflate
  // compressor must not be used by two at once.
  std::unique_ptr<libdeflate_compressor, TDeflater> compressor(libdeflate_alloc_compressor(6));
  if (!compressor) return std::nullopt;
  const unsigned height = image.Height;
  // Multiplied in 64 bits so that the product cannot wrap, then cut to the height because the last
  // strip may be short.
  if (!image.Await(std::min<std::uint64_t>(height, std::uint64_t{last} * rowsPerStrip))) return std::nullopt;
  const std::size_t rowBytes = std::size_t{image.Width} * kRgb16BytesPerPixel;
  std::vector<TBytes> strips;
  TBytes raw;
  for (std::uint32_t strip = first; strip < last; ++strip) {
    // With 10 rows and 4 rows a strip, strip 2 covers rows 8 and 9 only.
    const unsigned top = strip * rowsPerStrip, bottom = std::min(height, top + rowsPerStrip);
    raw.resize(rowBytes * (bottom - top));
    // Samples keep the machine's byte order. That fits the file, as libtiff's "w" mode writes in
    // the same order and raw strips are stored without swapping.
    for (unsigned y = top; y < bottom; ++y)
      std::memcpy(raw.data() + (y - top) * rowBytes, image.Row(y), rowBytes);
    // The buffer has the worst-case size, so a result of 0 below means a real failure and not a
    // lack of room.
    TBytes compressed(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), compressed.data(), compressed.size());
    if (size == 0) return std::nullopt;
    compressed.resize(size);
    strips.push_back(std::move(compressed));
  }
  return strips;
}

// Every strip, compressed on `threads` cores about 2 MB of rows at a time.
bool WriteStrips(TIFF* tiff, const TCheckedFile& file, const TRgb16Rows& image, unsigned threads,
                 const TWorkMeter& meter) {
  std::uint32_t rowsPerStrip = 1;
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const std::uint32_t strips = TIFFNumberOfStrips(tiff);
  const std::size_t stripBytes = std::size_t{rowsPerStrip} * image.Width * kRgb16BytesPerPixel;
  // Small strips are grouped to make each task worth its overhead, and a strip above 2 MB still
  // gets a piece of its own. At 10000 pixels and one row a strip, a strip has 60000 bytes and a
  // piece 34 strips; 100 strips then make 3 pieces of 34, 34 and 32.
  const auto stripsPerPiece = static_cast<std::uint32_t>(std::max<std::size_t>(1, (2u << 20) / stripBytes));
  const std::size_t pieces = (strips + stripsPerPiece - 1) / stripsPerPiece;
  return ProduceInOrder<std::vector<TBytes>>(
      pieces, threads,
      [&](std::size_t index) {
        const auto first = static_cast<std::uint32_t>(index * stripsPerPiece);
        auto piece = DeflateStrips(image, rowsPerStrip, first, std::min(strips, first + stripsPerPiece));
        if (!piece) throw std::runtime_error("deflate failed");
        return std::move(*piece);
      },
      [&](std::size_t index, std::vector<TBytes>& piece) {
        if (meter.Cancelled()) return false;
        meter.Done(static_cast<double>(index + 1) / pieces);
        // Strip numbers follow from the piece's index, so this must use the same stripsPerPiece as
        // the compressing step.
        auto strip = static_cast<std::uint32_t>(index * stripsPerPiece);
        for (TBytes& data : piece)
          if (TIFFWriteRawStrip(tiff, strip++, data.data(), static_cast<tmsize_t>(data.size())) < 0) return false;
        // After the loop `strip` is the first strip not yet written, so the rows above its top are
        // finished with. Later pieces may still be reading the rows from there on.
        image.Release(static_cast<unsigned>(std::min<std::uint64_t>(image.Height, std::uint64_t{strip} * rowsPerStrip)));
        // Asks the file too, so an error it has recorded stops the work even if libtiff accepted
        // the strips.
        return file.Error() == 0;
      });
}

}  // namespace

TSaveResult WriteTiff48(FIBITMAP* image, const std::string& path, unsigned threads, const TMoreTiffTags& moreTags,
                        const TWorkMeter& meter) {
  // The check belongs here because the rows carry no pixel type: RowsOf would read any bitmap's
  // scan lines as 16-bit RGB.
  if (!IsRgb16(image)) return TSaveResult::Failure("the picture is no 48-bit image");
  return WriteTiff48(RowsOf(image), path, threads, moreTags, meter);
}

TSaveResult WriteTiff48(const TRgb16Rows& image, const std::string& path, unsigned threads,
                        const TMoreTiffTags& moreTags, const TWorkMeter& meter) {
  TCheckedFile file(path);
  if (!file.IsOpen()) return file.Outcome(false, "");
  // All input and output goes through the callbacks to `file`; libtiff uses the path only as a
  // name.
  TIFF* tiff = TIFFClientOpen(path.c_str(), "w", &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                              TiffUnmap);
  if (!tiff) return file.Outcome(false, "libtiff could not start the file");
  SetTiffTags(tiff, image);
  // An empty moreTags counts as success. The call stands after SetTiffTags, so the caller can rely
  // on the basic tags being set, and before the strips, when tags can still be changed.
  const bool tagged = !moreTags || moreTags(tiff);
  const bool written = tagged && WriteStrips(tiff, file, image, threads, meter);
  const bool flushed = TIFFFlush(tiff) == 1;
  // Runs on failure as well, to free the handle. It has to come before Outcome, since closing may
  // still write through `file` and returns no result of its own.
  TIFFClose(tiff);
  // A failed write is told by the file's own error; libtiff's words for it
  // ("Maximum TIFF file size exceeded") would mislead.
  return file.Outcome(written && flushed, tagged ? "libtiff could not write the file"
                                                 : "the map position or band scales could not be written");
}

}  // namespace kel
