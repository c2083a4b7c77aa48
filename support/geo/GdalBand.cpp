/*
 * Reads the first band of a raster through GDAL, either as 16-bit samples in strips at full or
 * halved size, or whole as bytes. Open has to succeed first, as it fills the header that the reads
 * take their limits from. BandAt matches a number of halvings to an overview by size, both when
 * Open counts the levels and when Decode picks what to read. Failures come back as false with the
 * text kept in FError, while a cancel leaves Decode as an exception.
 */
#include "geo/GdalBand.h"

#include "geo/GdalDrivers.h"

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>

namespace kel {

// Owns the GDAL handle, which stays null when the open failed, so the destructor tests it before
// closing.
struct TGdalBand::TDataset {
  GDALDatasetH Handle = nullptr;
  ~TDataset() {
    if (Handle) GDALClose(Handle);
  }
};

namespace {

// The most samples' bytes one read of the band asks GDAL for: a strip of a
// full-size band (512 rows of 10980 samples) on its own, a whole overview
// of a few megabytes at once.
constexpr std::uint64_t kStripBytes = 16u << 20;

// The band `reduce` halvings down: the band itself, or its overview of that
// size; none when the file has no such overview.
GDALRasterBandH BandAt(GDALDatasetH dataset, unsigned reduce) {
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (reduce == 0) return band;
  const auto width = static_cast<std::uint32_t>(GDALGetRasterBandXSize(band));
  const auto height = static_cast<std::uint32_t>(GDALGetRasterBandYSize(band));
  // The size must match exactly: 10980 halved three times is 1372.5, so an overview 1373 wide is
  // looked for.
  const TJp2Rect reduced = ReducedRect({0, 0, width, height}, reduce);
  for (int i = 0; i < GDALGetOverviewCount(band); ++i) {
    GDALRasterBandH overview = GDALGetOverview(band, i);
    if (static_cast<std::uint32_t>(GDALGetRasterBandXSize(overview)) == reduced.Width() &&
        static_cast<std::uint32_t>(GDALGetRasterBandYSize(overview)) == reduced.Height())
      return overview;
  }
  return nullptr;
}

std::uint32_t LevelsOf(GDALDatasetH dataset, std::uint32_t width, std::uint32_t height) {
  std::uint32_t levels = 1;
  // Level 1 is full size, and counting stops at the first halving without an overview: with
  // overviews of 1/2 and 1/8 only, the result is 2. The limit of 32 keeps the shifts within the
  // width of the type.
  while (levels < 32 && BandAt(dataset, levels) != nullptr && (width >> levels) > 0 && (height >> levels) > 0)
    ++levels;
  return levels;
}

// Callers clear GDAL's error state before the call that may fail, so an older message is not taken
// for the new failure's.
std::string LastGdalError(const std::string& fallback) {
  const char* message = CPLGetLastErrorMsg();
  return message && *message ? std::string(message) : fallback;
}

}  // namespace

// Constructor and destructor are defined here because the unique_ptr can only delete a TDataset
// where that type is complete.
TGdalBand::TGdalBand() = default;
TGdalBand::~TGdalBand() = default;

bool TGdalBand::Fail(const std::string& message) {
  FError = message;
  return false;
}

bool TGdalBand::Open(const std::string& path) {
  UseGdal();
  CPLErrorReset();
  // Replacing the holder closes a file opened earlier. After a failed open the holder remains with
  // a null handle, which the reads check for.
  FDataset = std::make_unique<TDataset>();
  FDataset->Handle = GDALOpenEx(GdalPathOf(path).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, GdalAllowedDrivers(),
                                nullptr, nullptr);
  if (!FDataset->Handle) return Fail(LastGdalError("not a raster GDAL reads"));
  FHeader = {};
  if (GDALGetRasterCount(FDataset->Handle) < 1) return Fail("no band in the file");
  GDALRasterBandH band = GDALGetRasterBand(FDataset->Handle, 1);
  FHeader.Width = static_cast<std::uint32_t>(GDALGetRasterBandXSize(band));
  FHeader.Height = static_cast<std::uint32_t>(GDALGetRasterBandYSize(band));
  FHeader.Components = static_cast<std::uint32_t>(GDALGetRasterCount(FDataset->Handle));
  FHeader.Precision = static_cast<std::uint32_t>(GDALGetDataTypeSizeBits(GDALGetRasterDataType(band)));
  int blockWidth = 0, blockHeight = 0;
  GDALGetBlockSize(band, &blockWidth, &blockHeight);
  FHeader.TileWidth = static_cast<std::uint32_t>(std::max(1, blockWidth));
  FHeader.TileHeight = static_cast<std::uint32_t>(std::max(1, blockHeight));
  // Rounded up so that a partly filled last tile counts: 10980 samples in tiles of 512 make 22.
  FHeader.TilesAcross = (FHeader.Width + FHeader.TileWidth - 1) / FHeader.TileWidth;
  FHeader.TilesDown = (FHeader.Height + FHeader.TileHeight - 1) / FHeader.TileHeight;
  FHeader.Levels = LevelsOf(FDataset->Handle, FHeader.Width, FHeader.Height);
  FHeader.GreySixteen = FHeader.Components == 1 && GDALGetRasterDataType(band) == GDT_UInt16;
  return true;
}

// `firstRow` counts from the top of `source`, so the file position adds source.Top while the sink
// row does not. The size asked for equals the size read, so GDAL does no resampling, and it takes
// both strides as distances in bytes.
bool TGdalBand::ReadStrip(void* band, const TJp2Rect& source, std::uint32_t firstRow, std::uint32_t rows,
                          const TSampleSink& sink) {
  CPLErrorReset();
  const CPLErr error = GDALRasterIO(static_cast<GDALRasterBandH>(band), GF_Read, static_cast<int>(source.Left),
                                    static_cast<int>(source.Top + firstRow), static_cast<int>(source.Width()),
                                    static_cast<int>(rows), sink.Row(firstRow), static_cast<int>(source.Width()),
                                    static_cast<int>(rows), GDT_UInt16, static_cast<int>(sink.SampleStride),
                                    static_cast<int>(sink.RowStride));
  if (error == CE_None) return true;
  return Fail(LastGdalError("the band could not be read"));
}

bool TGdalBand::Decode(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how) {
  if (!FDataset || !FDataset->Handle) return Fail("no band open");
  if (!FHeader.GreySixteen) return Fail("not one band of unsigned 16-bit samples");
  if (rect.Right > FHeader.Width || rect.Bottom > FHeader.Height || rect.Left >= rect.Right ||
      rect.Top >= rect.Bottom)
    return Fail("the rectangle lies outside the band");
  // Levels includes full size, so Reduce may go up to Levels - 1. For each of those Open has
  // already found a band, so BandAt does not come back empty here.
  if (how.Reduce >= FHeader.Levels) return Fail("no overview of 1/" + std::to_string(1u << how.Reduce) + " size");
  GDALRasterBandH band = BandAt(FDataset->Handle, how.Reduce);
  const TJp2Rect source = ReducedRect(rect, how.Reduce);
  // Strips of whole blocks: each is read once, and a strip's rows may wait
  // for the sink as a tile of the JPEG 2000 reader's does. Neighbouring
  // strips are read together up to kStripBytes: a reduced read then asks
  // for all its blocks at once, which a remote file fetches in one request
  // rather than one a strip.
  int blockWidth = 0, blockHeight = 0;
  GDALGetBlockSize(band, &blockWidth, &blockHeight);
  const auto block = static_cast<std::uint64_t>(std::max(1, blockHeight));
  const std::uint64_t stripBytes = std::uint64_t{source.Width()} * block * 2;
  // A whole number of block rows, at least one. With blocks of 512 rows, a width of 10980 gives
  // 11243520 bytes a block row and strips of 512 rows; a width of 1373 gives 1405952 bytes, so 11
  // block rows or 5632 rows.
  const std::uint64_t strip = block * std::max<std::uint64_t>(1, kStripBytes / std::max<std::uint64_t>(1, stripBytes));
  for (std::uint32_t row = 0; row < source.Height();) {
    how.Meter.StopIfCancelled();
    // Strips end on multiples of `strip` counted from the top of the band, not of the rectangle,
    // so no block is split between two strips. With Top 700 and strips of 512, the first ends at
    // row 324 of the rectangle (band row 1024) and the next at 836.
    const auto next = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(source.Height(), ((source.Top + row) / strip + 1) * strip - source.Top));
    const TJp2Rect part{0, row, source.Width(), next};
    // `part` is relative to the reduced rectangle, as the sink's rows are. A read that fails
    // returns before TileDone, so a strip announced as ready is not always reported as done.
    if (how.TileReady) how.TileReady(part);
    if (!ReadStrip(band, source, row, next - row, sink)) return false;
    if (how.TileDone) how.TileDone(part);
    how.Meter.Done(static_cast<double>(next) / source.Height());
    row = next;
  }
  return true;
}

bool TGdalBand::ReadBytes(std::vector<std::uint8_t>& samples) {
  if (!FDataset || !FDataset->Handle) return Fail("no band open");
  GDALRasterBandH band = GDALGetRasterBand(FDataset->Handle, 1);
  if (GDALGetRasterDataType(band) != GDT_Byte) return Fail("not a band of 8-bit samples");
  // Width is widened before the multiplication so that the product is not worked out in 32 bits. A
  // band of another type returns above with `samples` untouched.
  samples.assign(std::size_t{FHeader.Width} * FHeader.Height, 0);
  CPLErrorReset();
  if (GDALRasterIO(band, GF_Read, 0, 0, static_cast<int>(FHeader.Width), static_cast<int>(FHeader.Height),
                   samples.data(), static_cast<int>(FHeader.Width), static_cast<int>(FHeader.Height), GDT_Byte, 0,
                   0) == CE_None)
    return true;
  return Fail(LastGdalError("the band could not be read"));
}

}  // namespace kel
