// The 48-bit PNG writer that compresses on all cores.
#pragma once

#include "core/WorkMeter.h"
#include "image/Rgb16Rows.h"
#include "image/SaveResult.h"

#include <FreeImage.h>

#include <string>

namespace kel {

// A FIT_RGB16 bitmap as a 16-bit RGB PNG: each row filtered as FreeImage has
// libpng filter it (None, Sub or Paeth, the smallest sum of absolute
// differences), deflated at `level` (PNG_Z_BEST_SPEED is 1: ISA-L's fastest
// level, else zlib), the bitmap's resolution. The rows are cut into runs that
// are compressed side by side and written in order as one valid stream.
// Fails, with the reason, when anything cannot be written, or when `meter`
// is cancelled (seen between runs of rows).
TSaveResult WritePng48(FIBITMAP* image, const std::string& path, int level, unsigned threads,
                       const TWorkMeter& meter = {});
// The same for rows that may arrive while the file is written: each run of
// rows is compressed once its rows are there.
TSaveResult WritePng48(const TRgb16Rows& image, const std::string& path, int level, unsigned threads,
                       const TWorkMeter& meter = {});

}  // namespace kel
