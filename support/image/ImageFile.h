// Writing FreeImage bitmaps safely: every write is checked (FreeImage's own
// file writer ignores short writes, so a full disk would pass as success) and
// goes to a temporary file that is renamed over the target only when whole.
#pragma once

#include "image/SafeSave.h"
#include "image/ZeroedMemory.h"

#include <FreeImage.h>

#include <memory>
#include <string>
#include <vector>

namespace kel {

// Unloads a bitmap and, when the bitmap wraps pixel memory that is not
// FreeImage's (AllocateZeroedBitmap), frees that memory the way it was had.
struct TDibDeleter {
  void* Pixels = nullptr;
  void (*FreePixels)(void*) = nullptr;
  void operator()(FIBITMAP* dib) {
    FreeImage_Unload(dib);
    if (FreePixels) FreePixels(Pixels);
    *this = {};  // a bitmap that takes this one's place brings its own pixels
  }
};
// An owned FreeImage bitmap; released when it goes out of scope.
using TDib = std::unique_ptr<FIBITMAP, TDibDeleter>;

// A bitmap of `type` (FIT_UINT16, FIT_RGB16, ...) and `bpp` bits a pixel, all
// samples zero, whose pixel memory has not been written yet: the first write
// of each page makes it. For the full-size buffers that decoders fill at
// once on several threads. Null when the memory cannot be had.
TDib AllocateZeroedBitmap(FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bpp);

// Keeps the image libraries from printing on the console (libtiff warns
// about every unknown tag) and keeps FreeImage's last message for
// LastImageLibraryMessage. Programs call it once at start.
void QuietImageLibraries();

// FreeImage's last error message since the previous call, then empty.
std::string LastImageLibraryMessage();

// Saves to exactly `path`. Fails when any write or the final close fails
// (with the system's reason) or when FreeImage does (with its message).
TSaveResult SaveImageChecked(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const std::string& path, int flags);

// Saves beside `target` and renames into place; never replaces one of
// `inputs`, never leaves a partial file, never destroys an older target on
// failure (see SaveBesideThenRename).
TSaveResult SaveImageReplacing(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const std::string& target, int flags,
                               const std::vector<std::string>& inputs);

}  // namespace kel
