// OpenJPEG reading through archive/InputBytes.h, so that a band inside a zip
// decodes as a plain file does.
#pragma once

#include "archive/InputBytes.h"
#include "image/OpenJpegHandles.h"

namespace kel {

// A read stream over `input`, which it keeps until destroyed. Null when
// OpenJPEG cannot make one.
TOpjStream OpenJpegStreamOver(std::unique_ptr<TInputBytes> input);

}  // namespace kel
