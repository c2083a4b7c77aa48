/*
 * Writes a georeference into an open TIFF: first the tags that tie pixels to map coordinates, then
 * the GeoTIFF keys that name the projection. SetGeoTiffKeys checks the EPSG code before it touches
 * the TIFF, and SetKeys relies on that check when it reads the code. The tags are registered in
 * between, since libtiff refuses to set a tag it does not know.
 */
#include "geo/GeoTiffKeys.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <memory>

namespace kel {
namespace {

// libtiff learns the GeoTIFF tags on the open file, as XTIFFInitialize's
// extender would have taught it at open.
void TeachGeoTiffTags(TIFF* tiff) {
  static const TIFFFieldInfo fields[] = {
      {TIFFTAG_GEOPIXELSCALE, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoPixelScale")},
      {TIFFTAG_GEOTRANSMATRIX, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("GeoTransformationMatrix")},
      {TIFFTAG_GEOTIEPOINTS, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoTiePoints")},
      {TIFFTAG_GEOKEYDIRECTORY, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
      {TIFFTAG_GEODOUBLEPARAMS, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParams")},
      {TIFFTAG_GEOASCIIPARAMS, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GeoASCIIParams")},
  };
  if (!TIFFFindField(tiff, TIFFTAG_GEOKEYDIRECTORY, TIFF_ANY))
    TIFFMergeFieldInfo(tiff, fields, sizeof fields / sizeof fields[0]);
}

// These two terms say how x changes from row to row and y from column to column; both are zero in
// a north-up picture.
bool Rotated(const TGeoreference& georeference) {
  return georeference.Transform[2] != 0.0 || georeference.Transform[4] != 0.0;
}

bool SetModelTags(TIFF* tiff, const TGeoreference& georeference) {
  const auto& t = georeference.Transform;
  if (Rotated(georeference)) {
    // A 4 by 4 matrix, row by row: x = t[0] + column * t[1] + row * t[2], y likewise from t[3],
    // and z stays 0.
    double matrix[16] = {t[1], t[2], 0, t[0], t[4], t[5], 0, t[3], 0, 0, 0, 0, 0, 0, 0, 1};
    return TIFFSetField(tiff, TIFFTAG_GEOTRANSMATRIX, 16, matrix) == 1;
  }
  // The tag's y scale is positive when y falls down the rows, hence the sign change: t[5] = -10 is
  // stored as 10. The tie point puts the outer corner of the first pixel at (t[0], t[3]), in line
  // with RasterPixelIsArea below.
  double scale[3] = {t[1], -t[5], 0};
  double tiePoint[6] = {0, 0, 0, t[0], t[3], 0};
  return TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, scale) == 1 &&
         TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, tiePoint) == 1;
}

struct TGtifFree {
  void operator()(GTIF* keys) const { GTIFFree(keys); }
};

bool SetKeys(TIFF* tiff, const TGeoreference& georeference) {
  const std::unique_ptr<GTIF, TGtifFree> keys(GTIFNew(tiff));
  if (!keys) return false;
  const bool geographic = georeference.Geographic;
  const auto code = static_cast<unsigned short>(*georeference.Epsg);
  return GTIFKeySet(keys.get(), GTModelTypeGeoKey, TYPE_SHORT, 1,
                    geographic ? ModelTypeGeographic : ModelTypeProjected) != 0 &&
         GTIFKeySet(keys.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea) != 0 &&
         GTIFKeySet(keys.get(), geographic ? GeographicTypeGeoKey : ProjectedCSTypeGeoKey, TYPE_SHORT, 1, code) != 0 &&
         GTIFWriteKeys(keys.get()) != 0;
}

}  // namespace

std::optional<std::string> GeoTiffKeysRefusal(const TGeoreference& georeference) {
  // The range also makes the code fit the unsigned short that SetKeys casts it to.
  if (georeference.Epsg && *georeference.Epsg > 0 && *georeference.Epsg < 65535) return std::nullopt;
  return "the map projection has no EPSG code, so the TIFF carries no map position";
}

bool SetGeoTiffKeys(TIFF* tiff, const TGeoreference& georeference) {
  if (GeoTiffKeysRefusal(georeference)) return false;
  TeachGeoTiffTags(tiff);
  return SetModelTags(tiff, georeference) && SetKeys(tiff, georeference);
}

}  // namespace kel
