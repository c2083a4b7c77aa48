// GDAL, made ready on first use with only the drivers of the files the
// programs read: a program that never reads a map position never pays for
// GDAL's start, and opening a file never tries a slow driver.
#pragma once

#include <string>

namespace kel {

// Registers the drivers once, whichever thread asks first.
void UseGdal();

// The name GDAL opens `path` by: a URL through our remote reader
// (sources/GdalRemote.h), anything else as it is.
std::string GdalPathOf(const std::string& path);

// The drivers a file may be opened with, for GDALOpenEx.
const char* const* GdalAllowedDrivers();

}  // namespace kel
