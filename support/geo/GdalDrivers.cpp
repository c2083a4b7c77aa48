#include "geo/GdalDrivers.h"

#include "sources/GdalRemote.h"
#include "sources/RemoteUrl.h"

#include <cpl_error.h>
#include <gdal.h>
#include <gdal_frmts.h>

#include <mutex>

namespace kel {

void UseGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // GDAL's words never reach the console: what fails is told by its
    // results. Its TIFF driver also routes libtiff's warnings here, and so
    // those of the programs' own TIFF writing, which were silenced at start.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALRegister_JP2OpenJPEG();
    GDALRegister_GTiff();
    GDALRegister_PNG();
    GDALRegister_JPEG();
  });
}

std::string GdalPathOf(const std::string& path) { return IsRemoteUrl(path) ? RemoteGdalPath(path) : path; }

const char* const* GdalAllowedDrivers() {
  static const char* const drivers[] = {"JP2OpenJPEG", "GTiff", "PNG", "JPEG", nullptr};
  return drivers;
}

}  // namespace kel
