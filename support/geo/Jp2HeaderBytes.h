// The leading bytes of a JPEG 2000 file that hold everything but its pixels:
// the boxes up to the code stream (the GML box with the map position among
// them) and the code stream's main header through the first tile's SOT
// marker segment, which OpenJPEG reads to know that the main header ended.
// For a band inside a zip, GDAL is handed these bytes, never the zip.
#pragma once

#include "archive/InputBytes.h"

#include <optional>
#include <string>

namespace kel {

// None when the input is no JP2 file, is damaged before its first tile, or
// holds more than `limit` bytes before it.
std::optional<std::string> Jp2HeaderBytes(TInputBytes& input, std::uint64_t limit = std::uint64_t{16} << 20);

}  // namespace kel
