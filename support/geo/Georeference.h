// Where a picture lies on a map: its projection and the affine transform
// from pixel corners to map coordinates, as GDAL reads them from a band file
// (the GML box of a JPEG 2000 file, the GeoTIFF keys of a TIFF, side files).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kel {

struct TGeoreference {
  std::string Wkt;           // the projection, as GDAL gives it (WKT 1)
  std::optional<int> Epsg;   // its EPSG code, when it has one
  bool Geographic = false;   // latitude and longitude rather than a projected grid
  // GDAL's order of the projection's axes for the transform's x and y: "1,2"
  // for east-north grids, "2,1" for latitude-first ones read as x = longitude.
  std::string AxisMapping = "1,2";
  // Map x = T[0] + col*T[1] + row*T[2]; map y = T[3] + col*T[4] + row*T[5],
  // for the top-left corner of pixel (col, row).
  std::array<double, 6> Transform{};
};

// The georeference of the raster file at `path`, read without decoding its
// pixels, through the few GDAL drivers of the files the programs read
// (JPEG 2000, TIFF, PNG, JPEG). None when the file has no projection or no
// transform, or GDAL cannot open it.
std::optional<TGeoreference> ReadGeoreference(const std::string& path);

// The same for a file's first bytes held in memory (a band inside an
// archive): a JPEG 2000 file's bytes up to and including the first tile's
// SOT marker (FF 90) are enough; OpenJPEG reads that marker to know that the
// codestream's main header has ended, so bytes that stop just before it are
// not. `nameHint` gives the file's name, whose ending helps GDAL.
std::optional<TGeoreference> ReadGeoreferenceFromBytes(std::string_view bytes, const std::string& nameHint);

// The georeference of a crop of the picture whose top-left pixel is
// (left, top) of the original.
TGeoreference CroppedGeoreference(const TGeoreference& whole, std::int32_t left, std::int32_t top);

}  // namespace kel
