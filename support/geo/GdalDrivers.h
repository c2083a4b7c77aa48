// GDAL, made ready on first use with only the drivers of the files the
// programs read: a program that never reads a map position never pays for
// GDAL's start, and opening a file never tries a slow driver.
#pragma once

namespace kel {

// Registers the drivers once, whichever thread asks first.
void UseGdal();

// The drivers a file may be opened with, for GDALOpenEx.
const char* const* GdalAllowedDrivers();

}  // namespace kel
