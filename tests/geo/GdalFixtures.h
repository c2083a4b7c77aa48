// Georeferenced band files made by GDAL itself, and GDAL as the independent
// reader of what the programs write.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace geotest {

// A UTM zone 29N grid of 10 m pixels, north up, as a Sentinel-2 tile has.
constexpr int kUtm29 = 32629;
constexpr std::array<double, 6> kTileTransform{399960.0, 10.0, 0.0, 5900040.0, 0.0, -10.0};

// How a band file carries its map position: a GML box (as Sentinel-2's
// do), or a GeoJP2 box (a small GeoTIFF inside) as well.
enum class TGeoBoxes { Gml, GmlAndGeoJp2 };

// A 16-bit grey JPEG 2000 band with a GML box, `width` x `height`, samples
// that vary over the picture; in `projection` (an EPSG code) at `transform`.
void WriteGeoBand(const std::string& path, int width, int height, int projection = kUtm29,
                  const std::array<double, 6>& transform = kTileTransform, TGeoBoxes boxes = TGeoBoxes::Gml);

// The red, green and blue bands of a set named STEM_B04.jp2 and so on in `folder`.
// Returns the path of the B04 file.
std::string WriteGeoBandSet(const std::string& folder, const std::string& stem, int width, int height,
                            TGeoBoxes boxes = TGeoBoxes::Gml);

// What GDAL reads of a file's map position, through all its drivers and side files.
struct TGdalView {
  std::optional<int> epsg;
  std::array<double, 6> transform{};
  bool hasTransform = false;
};
TGdalView ReadWithGdal(const std::string& path);

// A band's offset and scale as gdalinfo shows them ("Offset: -0.1, Scale:0.0001").
struct TBandScaleView {
  double offset = 0, scale = 1;
};
// Each band's, through the file's own tags and its side files; none for a
// band that has neither, nothing for a file GDAL cannot open.
std::vector<std::optional<TBandScaleView>> ReadBandScalesWithGdal(const std::string& path);

}  // namespace geotest
