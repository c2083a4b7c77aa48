// 48-bit PNG and deflate TIFF writers that compress on all cores: the image
// is cut into runs of rows (PNG) or strips (TIFF) that are compressed side
// by side and written in order, so the file is one valid stream that decodes
// to exactly the samples FreeImage would have written, at the same settings.
#pragma once

#include "image/Png48Writer.h"
#include "image/SafeSave.h"
#include "image/Tiff48Writer.h"

#include <FreeImage.h>

#include <string>
#include <vector>

namespace kel {

// SaveImageReplacing for the 48-bit image: PNG and deflate TIFF of a FIT_RGB16
// bitmap go through the writers above on every core, anything else through
// FreeImage; either way beside `target`, then renamed into place.
// `tiffTags` go into a deflate TIFF. Our writers tell `meter` how far they
// are and stop when it is cancelled; a cancel seen before the rename keeps
// the older target. Fails with the reason as SaveBesideThenRename does.
TSaveResult SaveRgb16Replacing(FREE_IMAGE_FORMAT format, FIBITMAP* image, const std::string& target, int flags,
                               const std::vector<std::string>& inputs, const TMoreTiffTags& tiffTags = {},
                               const TWorkMeter& meter = {});

// The same for rows that arrive while the file is written (see TRgb16Rows):
// only the PNG and deflate TIFF of SaveRgb16Replacing, any other format or
// flags fail.
TSaveResult SaveRgb16RowsReplacing(FREE_IMAGE_FORMAT format, const TRgb16Rows& rows, const std::string& target,
                                   int flags, const std::vector<std::string>& inputs,
                                   const TMoreTiffTags& tiffTags = {}, const TWorkMeter& meter = {});

}  // namespace kel
