#include "image/ImageFile.h"

#include "image/SafeSave.h"

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kel {
namespace {

// FreeImage's writers lose a buffer when a write fails (a full disk). A save
// hands no memory back, so what is allocated during it is never ours to free:
// the leak checker of sanitized builds is told to ignore it.
struct TLibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler leakCheckOff;
#endif
};

struct TCheckedFile {
  std::FILE* file = nullptr;
  bool failed = false;
};

unsigned DLL_CALLCONV WriteChecked(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  auto* target = static_cast<TCheckedFile*>(handle);
  const size_t written = std::fwrite(buffer, size, count, target->file);
  if (written != count) target->failed = true;
  return static_cast<unsigned>(written);
}

int DLL_CALLCONV SeekChecked(fi_handle handle, long offset, int origin) {
  auto* target = static_cast<TCheckedFile*>(handle);
  const int result = std::fseek(target->file, offset, origin);
  if (result != 0) target->failed = true;
  return result;
}

long DLL_CALLCONV TellChecked(fi_handle handle) { return std::ftell(static_cast<TCheckedFile*>(handle)->file); }

unsigned DLL_CALLCONV ReadChecked(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<TCheckedFile*>(handle)->file));
}

std::string& LastMessage() {
  static std::string message;
  return message;
}

void DLL_CALLCONV KeepMessage(FREE_IMAGE_FORMAT, const char* message) { LastMessage() = message ? message : ""; }

}  // namespace

void QuietImageLibraries() {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  FreeImage_SetOutputMessage(KeepMessage);
}

std::string LastImageLibraryMessage() {
  std::string message;
  message.swap(LastMessage());
  return message;
}

bool SaveImageChecked(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const std::string& path, int flags) {
  if (!dib) return false;

  TCheckedFile target;
  // Read access too: the TIFF writer reads back what it wrote.
  target.file = std::fopen(path.c_str(), "w+b");
  if (!target.file) return false;
  FreeImageIO io{ReadChecked, WriteChecked, SeekChecked, TellChecked};
  bool saved = false;
  {
    [[maybe_unused]] const TLibraryAllocations library;
    saved = FreeImage_SaveToHandle(format, dib, &io, &target, flags) != FALSE;
  }
  const bool flushed = std::fflush(target.file) == 0;
  const bool closed = std::fclose(target.file) == 0;
  return saved && flushed && closed && !target.failed;
}

bool SaveImageReplacing(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const std::string& target, int flags,
                        const std::vector<std::string>& inputs) {
  return SaveBesideThenRename(
      target, [&](const std::string& temp) { return SaveImageChecked(format, dib, temp, flags); }, inputs);
}

TDib AllocateZeroedBitmap(FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bpp) {
  if (width == 0 || height == 0 || bpp == 0 || width > 0x7fffffffu / bpp || height > 0x7fffffffu) return nullptr;
  const unsigned pitch = (width * bpp + 31) / 32 * 4;  // rows on 4-byte boundaries, as FreeImage keeps them
  void* pixels = AllocateZeroed(std::size_t{pitch} * height, 1);
  if (!pixels) return nullptr;
  FIBITMAP* dib = FreeImage_ConvertFromRawBitsEx(FALSE, static_cast<BYTE*>(pixels), type, static_cast<int>(width),
                                                 static_cast<int>(height), static_cast<int>(pitch), bpp, 0, 0, 0, FALSE);
  if (!dib) {
    std::free(pixels);
    return nullptr;
  }
  return TDib(dib, TDibDeleter{pixels, std::free});
}

}  // namespace kel
