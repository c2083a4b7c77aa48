#include "geo/GdalDrivers.h"

#include <gdal.h>
#include <gdal_frmts.h>

#include <mutex>

namespace kel {

void UseGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALRegister_JP2OpenJPEG();
    GDALRegister_GTiff();
    GDALRegister_PNG();
    GDALRegister_JPEG();
  });
}

const char* const* GdalAllowedDrivers() {
  static const char* const drivers[] = {"JP2OpenJPEG", "GTiff", "PNG", "JPEG", nullptr};
  return drivers;
}

}  // namespace kel
