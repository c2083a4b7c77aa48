#include "geo/Georeference.h"

#include "archive/ZipPath.h"
#include "geo/GdalDrivers.h"
#include "geo/Jp2HeaderBytes.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace kel {
namespace {

struct TDatasetCloser {
  void operator()(void* dataset) const { GDALClose(dataset); }
};
using TDataset = std::unique_ptr<void, TDatasetCloser>;

struct TSrsDestroyer {
  void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
};

// A file without a map position is no failure: GDAL's complaints about it
// stay off the console.
struct TQuietGdal {
  TQuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~TQuietGdal() { CPLPopErrorHandler(); }
  TQuietGdal(const TQuietGdal&) = delete;
  TQuietGdal& operator=(const TQuietGdal&) = delete;
};

TDataset OpenHeaderOnly(const std::string& path) {
  UseGdal();
  return TDataset(
      GDALOpenEx(GdalPathOf(path).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, GdalAllowedDrivers(), nullptr, nullptr));
}

// An identity transform or a zero pixel size is what GDAL reports for a
// file that has none.
bool UsableTransform(const std::array<double, 6>& t) { return t[1] * t[5] - t[2] * t[4] != 0.0; }

std::string AxisMappingOf(OGRSpatialReferenceH srs) {
  int count = 0;
  const int* axes = OSRGetDataAxisToSRSAxisMapping(srs, &count);
  std::string mapping;
  for (int i = 0; i < count; ++i) mapping += (i ? "," : "") + std::to_string(axes[i]);
  return mapping.empty() ? std::string("1,2") : mapping;
}

// The EPSG code GDAL names or recognises for the dataset's projection.
void IdentifyProjection(GDALDatasetH dataset, TGeoreference& georeference) {
  const OGRSpatialReferenceH own = GDALGetSpatialRef(dataset);
  if (!own) return;
  georeference.AxisMapping = AxisMappingOf(own);
  // Identifying fills in the authority, so it works on a copy.
  std::unique_ptr<void, TSrsDestroyer> srs(OSRClone(own));
  if (!srs) return;
  OSRAutoIdentifyEPSG(srs.get());
  georeference.Geographic = OSRIsGeographic(srs.get()) != 0;
  const char* authority = OSRGetAuthorityName(srs.get(), nullptr);
  const char* code = OSRGetAuthorityCode(srs.get(), nullptr);
  if (authority && code && std::strcmp(authority, "EPSG") == 0) georeference.Epsg = std::atoi(code);
}

std::optional<TGeoreference> GeoreferenceOf(GDALDatasetH dataset) {
  if (!dataset) return std::nullopt;
  TGeoreference georeference;
  const char* wkt = GDALGetProjectionRef(dataset);
  if (!wkt || !*wkt) return std::nullopt;
  if (GDALGetGeoTransform(dataset, georeference.Transform.data()) != CE_None) return std::nullopt;
  if (!UsableTransform(georeference.Transform)) return std::nullopt;
  georeference.Wkt = wkt;
  IdentifyProjection(dataset, georeference);
  return georeference;
}

// A name under /vsimem/ that no other call uses at the same time.
std::string MemoryFileName(const std::string& nameHint) {
  static std::atomic<unsigned> counter{0};
  const std::string base = nameHint.substr(nameHint.find_last_of('/') + 1);
  return "/vsimem/kelgeo/" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "/" +
         (base.empty() ? std::string("band") : base);
}

}  // namespace

std::optional<TGeoreference> ReadGeoreference(const std::string& path) {
  if (ZipMemberOf(path)) {
    // GDAL gets the band's header bytes, never the zip.
    std::string why;
    const std::unique_ptr<TInputBytes> input = TInputBytes::Open(path, why);
    const std::optional<std::string> header = input ? Jp2HeaderBytes(*input) : std::nullopt;
    return header ? ReadGeoreferenceFromBytes(*header, path) : std::nullopt;
  }
  const TQuietGdal quiet;
  const TDataset dataset = OpenHeaderOnly(path);
  return GeoreferenceOf(dataset.get());
}

std::optional<TGeoreference> ReadGeoreferenceFromBytes(std::string_view bytes, const std::string& nameHint) {
  UseGdal();
  const TQuietGdal quiet;
  const std::string name = MemoryFileName(nameHint);
  // GDAL reads the caller's bytes in place (it never writes to a file it only opens).
  VSILFILE* file = VSIFileFromMemBuffer(name.c_str(),
                                        reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                        static_cast<vsi_l_offset>(bytes.size()), FALSE);
  if (!file) return std::nullopt;
  VSIFCloseL(file);
  struct TUnlink {
    const std::string& name;
    ~TUnlink() { VSIUnlink(name.c_str()); }
  } unlinkAfter{name};
  const TDataset dataset = OpenHeaderOnly(name);
  return GeoreferenceOf(dataset.get());
}

TGeoreference CroppedGeoreference(const TGeoreference& whole, std::int32_t left, std::int32_t top) {
  TGeoreference cropped = whole;
  const auto& t = whole.Transform;
  cropped.Transform[0] = t[0] + left * t[1] + top * t[2];
  cropped.Transform[3] = t[3] + left * t[4] + top * t[5];
  return cropped;
}

}  // namespace kel
