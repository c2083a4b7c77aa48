/*
 * Writes small georeferenced JPEG 2000 bands through GDAL and reads back the map position and the
 * band scales of a file. A band is first built in memory with its samples, transform and
 * projection, then copied to disk in one go. The readers report an unopenable file by an empty
 * result, whereas the writer throws.
 */
#include "GdalFixtures.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace geotest {
namespace {

// The static's initialiser runs once per process, so every entry point that needs drivers can call
// this freely.
void UseAllDrivers() {
  static const bool registered = [] {
    GDALAllRegister();
    return true;
  }();
  (void)registered;
}

std::string WktOf(int epsg) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  std::string text = wkt ? wkt : "";
  // The exported text is allocated by GDAL and belongs to the caller, hence the copy into a string
  // before it is freed.
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  return text;
}

}  // namespace

void WriteGeoBand(const std::string& path, int width, int height, int projection,
                  const std::array<double, 6>& transform, TGeoBoxes boxes) {
  UseAllDrivers();
  // GDAL's JP2OpenJPEG driver writes only by copying a finished dataset, so the band is assembled
  // in a MEM dataset first.
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_UInt16, nullptr);
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height);
  // Neighbouring pixels differ, so a shift or a swap of axes shows: x = 2, y = 1 gives 194 + 31 +
  // 1000 = 1225. Large pictures wrap at 65536.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) samples[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint16_t>(97 * x + 31 * y + 1000);
  if (GDALRasterIO(GDALGetRasterBand(memory, 1), GF_Write, 0, 0, width, height, samples.data(), width, height,
                   GDT_UInt16, 0, 0) != CE_None)
    throw std::runtime_error("cannot fill the band");
  std::array<double, 6> t = transform;
  GDALSetGeoTransform(memory, t.data());
  GDALSetProjection(memory, WktOf(projection).c_str());
  // The reversible transform together with quality 100 keeps the samples exact through the
  // compression.
  const char* options[] = {"GMLJP2=YES", boxes == TGeoBoxes::GmlAndGeoJp2 ? "GeoJP2=YES" : "GeoJP2=NO",
                           "REVERSIBLE=YES", "QUALITY=100", nullptr};
  GDALDatasetH written = GDALCreateCopy(GDALGetDriverByName("JP2OpenJPEG"), path.c_str(), memory, FALSE,
                                        const_cast<char**>(options), nullptr, nullptr);
  GDALClose(memory);
  if (!written) throw std::runtime_error("GDAL cannot write " + path);
  // Closing completes the file and any side file, so it has to come before the removal below.
  GDALClose(written);
  std::remove((path + ".aux.xml").c_str());  // the position lives in the file's own GML box
}

std::string WriteGeoBandSet(const std::string& folder, const std::string& stem, int width, int height,
                            TGeoBoxes boxes) {
  for (const char* band : {"B04", "B03", "B02"})
    WriteGeoBand(folder + "/" + stem + "_" + band + ".jp2", width, height, kUtm29, kTileTransform, boxes);
  return folder + "/" + stem + "_B04.jp2";
}

TGdalView ReadWithGdal(const std::string& path) {
  UseAllDrivers();
  TGdalView view;
  GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!dataset) return view;
  view.hasTransform = GDALGetGeoTransform(dataset, view.transform.data()) == CE_None;
  if (OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset)) {
    // The dataset owns its reference system, and identifying the code modifies the object, so this
    // works on a clone.
    OGRSpatialReferenceH copy = OSRClone(srs);
    OSRAutoIdentifyEPSG(copy);
    const char* code = OSRGetAuthorityCode(copy, nullptr);
    const char* authority = OSRGetAuthorityName(copy, nullptr);
    // Both strings belong to the clone, so the number is taken before it is destroyed.
    if (code && authority && std::strcmp(authority, "EPSG") == 0) view.epsg = std::atoi(code);
    OSRDestroySpatialReference(copy);
  }
  GDALClose(dataset);
  return view;
}

std::vector<std::optional<TBandScaleView>> ReadBandScalesWithGdal(const std::string& path) {
  UseAllDrivers();
  std::vector<std::optional<TBandScaleView>> scales;
  GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!dataset) return scales;
  // GDAL counts bands from 1; the result keeps their order, with band 1 at index 0.
  for (int band = 1; band <= GDALGetRasterCount(dataset); ++band) {
    GDALRasterBandH raster = GDALGetRasterBand(dataset, band);
    int hasOffset = 0, hasScale = 0;
    const double offset = GDALGetRasterOffset(raster, &hasOffset);
    const double scale = GDALGetRasterScale(raster, &hasScale);
    // One of the two is enough for an entry: an offset of -0.1 with no scale set gives {-0.1, 1},
    // as GDAL returns 1 for a missing scale.
    scales.push_back(hasOffset || hasScale ? std::optional<TBandScaleView>({offset, scale}) : std::nullopt);
  }
  GDALClose(dataset);
  return scales;
}

}  // namespace geotest
