// A single-band 16-bit GeoTIFF read through GDAL, as the archives serve
// Sentinel-2 bands (cloud-optimized: tiled, deflated, with internal
// overviews), in the shape of our JPEG 2000 reader: a header with its size
// and resolution levels, and a rectangle decoded at full size or halved
// `Reduce` times straight into a sample sink. A reduced decode reads the
// overview of that size, so a quick look or a first picture of a COG reads
// a few percent of the band's bytes.
#pragma once

#include "image/Jp2Reader.h"

#include <memory>
#include <string>
#include <vector>

namespace kel {

class TGdalBand {
 public:
  TGdalBand();
  ~TGdalBand();
  TGdalBand(const TGdalBand&) = delete;
  TGdalBand& operator=(const TGdalBand&) = delete;

  // Opens the file's first band without reading its pixels. False, with
  // Error() set, when GDAL cannot open it as a raster. The header's Levels
  // count full size and each overview that halves the one before (rounded
  // up, as ReducedRect rounds), so a reduction maps onto an overview;
  // GreySixteen when the file has one band of unsigned 16-bit samples.
  bool Open(const std::string& path);
  const TJp2Header& Header() const { return FHeader; }

  // Reads `rect` (full-size pixels) at `how.Reduce` halvings into `sink`,
  // strip by strip of the file's blocks, telling `how.TileReady` and
  // `how.TileDone` each strip and `how.Meter` the share done. False, with
  // Error() set, for a rectangle outside the band or a read that failed.
  // Throws TCancelledError when the meter is cancelled (seen between strips).
  bool Decode(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how);

  // The whole band as bytes, row by row: a scene classification as the
  // archives serve it beside the bands. False, with Error() set, for a band
  // of other than 8-bit unsigned samples or a read that failed.
  bool ReadBytes(std::vector<std::uint8_t>& samples);

  const std::string& Error() const { return FError; }

 private:
  struct TDataset;
  bool Fail(const std::string& message);
  bool ReadStrip(void* band, const TJp2Rect& source, std::uint32_t firstRow, std::uint32_t rows,
                 const TSampleSink& sink);

  std::unique_ptr<TDataset> FDataset;
  TJp2Header FHeader;
  std::string FError;
};

}  // namespace kel
