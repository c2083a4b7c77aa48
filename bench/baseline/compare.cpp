// bench-compare A B: exit 0 when the two image files decode (with FreeImage)
// to the same type, size and samples; prints the first difference otherwise.
#include <FreeImage.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Frees through FreeImage_Unload, as a FIBITMAP must not be deleted; unique_ptr skips the call
// when a load gave null.
struct TUnload {
  void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using TImage = std::unique_ptr<FIBITMAP, TUnload>;

// The format is told from the file's signature, not its name, so a PNG can be compared with a
// TIFF. A failed load comes back as null, which main checks.
TImage Load(const char* path) {
  return TImage(FreeImage_Load(FreeImage_GetFileType(path, 0), path, 0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return std::fprintf(stderr, "usage: bench-compare A B\n"), 2;
  const TImage a = Load(argv[1]), b = Load(argv[2]);
  if (!a || !b) return std::fprintf(stderr, "cannot load %s\n", a ? argv[2] : argv[1]), 1;
  const unsigned width = FreeImage_GetWidth(a.get()), height = FreeImage_GetHeight(a.get());
  // Must pass before the rows are compared, since the loop applies A's height and row length to B
  // as well.
  if (FreeImage_GetImageType(a.get()) != FreeImage_GetImageType(b.get()) ||
      FreeImage_GetBPP(a.get()) != FreeImage_GetBPP(b.get()) || width != FreeImage_GetWidth(b.get()) ||
      height != FreeImage_GetHeight(b.get()))
    return std::printf("different type or size\n"), 1;
  // The bytes that hold pixels, without the padding that rounds a row up to 4 bytes: a 24-bit row
  // of 3 pixels counts 9, not 12.
  const unsigned rowBytes = FreeImage_GetLine(a.get());
  for (unsigned y = 0; y < height; ++y)
    if (std::memcmp(FreeImage_GetScanLine(a.get(), static_cast<int>(y)),
                    FreeImage_GetScanLine(b.get(), static_cast<int>(y)), rowBytes) != 0)
      return std::printf("scan line %u differs\n", y), 1;
  std::printf("identical: %u x %u, %u bits per pixel\n", width, height, FreeImage_GetBPP(a.get()));
  return 0;
}
