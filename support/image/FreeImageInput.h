// FreeImage reading through archive/InputBytes.h, so that a file inside a zip
// is recognised and loaded as a plain file is.
#pragma once

#include "image/ImageFile.h"

#include <FreeImage.h>

#include <string>

namespace kel {

// FreeImage's guess of the file's kind from its first bytes, for a plain
// file or a zip's member; FIF_UNKNOWN when it cannot be read or is unknown.
FREE_IMAGE_FORMAT FileTypeOf(const std::string& path);

// The file loaded by FreeImage as `format`, no limits checked (see
// ImageLimits.h). No image, with `why`, when the file cannot be opened or
// FreeImage fails; FreeImage's own message is kept for LastImageLibraryMessage.
TDib LoadInput(FREE_IMAGE_FORMAT format, const std::string& path, std::string& why);

}  // namespace kel
