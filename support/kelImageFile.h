// Writing FreeImage bitmaps safely: every write is checked (FreeImage's own
// file writer ignores short writes, so a full disk would pass as success) and
// goes to a temporary file that is renamed over the target only when whole.
#pragma once

#include <FreeImage.h>

#include <memory>
#include <string>
#include <vector>

namespace kel {

struct TDibDeleter {
  void operator()(FIBITMAP* dib) const {
    if (dib) FreeImage_Unload(dib);
  }
};
// An owned FreeImage bitmap; released when it goes out of scope.
using TDib = std::unique_ptr<FIBITMAP, TDibDeleter>;

// Keeps the image libraries from printing on the console (libtiff warns
// about every unknown tag) and keeps FreeImage's last message for
// LastImageLibraryMessage. Programs call it once at start.
void QuietImageLibraries();

// FreeImage's last error message since the previous call, then empty.
std::string LastImageLibraryMessage();

// Saves to exactly `path`; false when FreeImage fails or any write or the
// final close fails.
bool SaveImageChecked(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const std::string& path, int flags);

// Saves beside `target` and renames into place; never replaces one of
// `inputs`, never leaves a partial file, never destroys an older target on failure.
bool SaveImageReplacing(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const std::string& target, int flags,
                        const std::vector<std::string>& inputs);

}  // namespace kel
