// 48-bit PNG and deflate TIFF writers that compress on all cores: the image
// is cut into runs of rows (PNG) or strips (TIFF) that are compressed side by
// side and written in order, so the file is one valid stream that decodes to
// exactly the samples FreeImage would have written, at the same settings.
#pragma once

#include <FreeImage.h>

#include <string>
#include <vector>

namespace kel {

// A FIT_RGB16 bitmap as a 16-bit RGB PNG: each row filtered as FreeImage has
// libpng filter it (None, Sub or Paeth, the smallest sum of absolute
// differences), deflated at `level` (PNG_Z_BEST_SPEED is 1: ISA-L's fastest
// level, else zlib), the bitmap's resolution. False when anything fails to be
// written.
bool WritePng48(FIBITMAP* image, const std::string& path, int level, unsigned threads);

// A FIT_RGB16 bitmap as a 16-bit RGB TIFF with deflate compression at the
// default level, one row a strip, as FreeImage lays it out.
bool WriteTiff48(FIBITMAP* image, const std::string& path, unsigned threads);

// SaveImageReplacing for the 48-bit image: PNG and deflate TIFF of a FIT_RGB16
// bitmap go through the writers above on every core, anything else through
// FreeImage; either way beside `target`, then renamed into place.
bool SaveRgb16Replacing(FREE_IMAGE_FORMAT format, FIBITMAP* image, const std::string& target, int flags,
                        const std::vector<std::string>& inputs);

}  // namespace kel
