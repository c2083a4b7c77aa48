// The converter's JPEG writer: a 24-bit picture, rows top to bottom, written
// straight from its rows through libjpeg with the settings that FreeImage
// uses for the same save flags. A picture of up to 64 MCU rows (1024 rows at
// 4:2:0) is byte for byte the file FreeImage writes; a taller one is encoded
// in strips of that height on all cores, joined by restart markers, and
// decodes to exactly the pixels of FreeImage's file. Writing it ourselves
// also spares the bottom-up copy FreeImage needs (362 MB for a full tile),
// and lets the write report its progress and stop when the run is cancelled.
#pragma once

#include "core/WorkMeter.h"
#include "image/SaveResult.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kel {

// A picture's rows: `height` rows of `width` pixels, each pixel the bytes
// blue, green, red, row y at First + y * RowBytes.
struct TPictureRows {
  const std::uint8_t* First = nullptr;
  std::size_t RowBytes = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// Writes the picture to `path` as a JPEG with FreeImage's JPEG save `flags`
// (one quality flag, or a quality from 1 to 100, with at most one
// subsampling flag). Fails, with the reason, when the file is not whole: the
// system's error of a failed write, ECANCELED when `meter` was cancelled, an
// empty picture or flags this writer does not take.
TSaveResult WriteJpeg24(const TPictureRows& picture, const std::string& path, int flags, const TWorkMeter& meter);

}  // namespace kel
