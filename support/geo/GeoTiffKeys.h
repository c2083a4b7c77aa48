// The map position inside a TIFF that the project's own writer makes: the
// model tags and GeoTIFF keys that GDAL and GIS programs read. A north-up
// picture gets the pixel scale and one tie point; a rotated one the full
// model transformation. The projection is named by its EPSG code only, so a
// projection without one gets no keys.
#pragma once

#include "geo/Georeference.h"

#include <optional>
#include <string>

typedef struct tiff TIFF;

namespace kel {

// Why `georeference` cannot go into GeoTIFF keys (no EPSG code); none when it can.
std::optional<std::string> GeoTiffKeysRefusal(const TGeoreference& georeference);

// Sets the model tags and keys on `tiff`, open for writing and before its
// first strip. False when GeoTiffKeysRefusal refuses or libgeotiff fails.
bool SetGeoTiffKeys(TIFF* tiff, const TGeoreference& georeference);

}  // namespace kel
