/*
 * Connects FreeImage's writers to TCheckedFile, so that a save fails when the file does, and makes
 * bitmaps over pixel memory allocated here. FreeImage tells its errors through a callback, so
 * KeepMessage stores the latest in one shared string, which LastImageLibraryMessage empties; this
 * works only after QuietImageLibraries has installed the callback. SaveImageReplacing runs
 * SaveImageChecked on a temporary path and leaves the renaming to SaveBesideThenRename.
 */
#include "image/ImageFile.h"

#include "image/CheckedFile.h"
#include "image/SafeSave.h"

#include <tiffio.h>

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

TCheckedFile& FileOf(fi_handle handle) { return *static_cast<TCheckedFile*>(handle); }

unsigned DLL_CALLCONV WriteChecked(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  // All or nothing: FreeImage gets the full count or 0, and the reason stays in the TCheckedFile
  // for Outcome.
  return FileOf(handle).Write(buffer, std::size_t{size} * count) ? count : 0;
}

int DLL_CALLCONV SeekChecked(fi_handle handle, long offset, int origin) {
  return FileOf(handle).Seek(offset, origin) ? 0 : -1;
}

long DLL_CALLCONV TellChecked(fi_handle handle) { return static_cast<long>(FileOf(handle).Tell()); }

unsigned DLL_CALLCONV ReadChecked(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  return size == 0 ? 0 : static_cast<unsigned>(FileOf(handle).Read(buffer, std::size_t{size} * count) / size);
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

TSaveResult SaveImageChecked(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const std::string& path, int flags) {
  if (!dib) return TSaveResult::Failure("there is no picture to save");

  TCheckedFile target(path);
  // The constructor kept the errno of the failed open, so Outcome returns that and not the empty
  // text.
  if (!target.IsOpen()) return target.Outcome(false, "");
  FreeImageIO io{ReadChecked, WriteChecked, SeekChecked, TellChecked};
  bool saved = false;
  LastImageLibraryMessage();  // only this save's message from here on
  {
    [[maybe_unused]] const TLibraryAllocations library;
    saved = FreeImage_SaveToHandle(format, dib, &io, &target, flags) != FALSE;
  }
  const std::string message = LastImageLibraryMessage();
  // Outcome closes first, so a disk that fills at the last flush fails the save even when
  // FreeImage reported success.
  return target.Outcome(saved, message.empty() ? "the image library could not write the picture" : message);
}

TSaveResult SaveImageReplacing(FREE_IMAGE_FORMAT format, FIBITMAP* dib, const std::string& target, int flags,
                               const std::vector<std::string>& inputs) {
  return SaveBesideThenRename(
      target, TWriter([&](const std::string& temp) { return SaveImageChecked(format, dib, temp, flags); }), inputs);
}

TDib AllocateZeroedBitmap(FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bpp) {
  // Keeps width * bpp within 0x7fffffff, so that neither the product nor the + 31 below wraps, and
  // pitch and height fit the int parameters.
  if (width == 0 || height == 0 || bpp == 0 || width > 0x7fffffffu / bpp || height > 0x7fffffffu) return nullptr;
  // For example, 3 pixels of 48 bits are 144 bits: (144 + 31) / 32 = 5 words, a pitch of 20 bytes.
  const unsigned pitch = (width * bpp + 31) / 32 * 4;  // rows on 4-byte boundaries, as FreeImage keeps them
  void* pixels = AllocateZeroed(std::size_t{pitch} * height, 1);
  if (!pixels) return nullptr;
  // The first FALSE makes the bitmap use `pixels` in place. The memory must therefore outlive it:
  // TDibDeleter frees it after the unload, and it is freed here only when the wrapping fails.
  FIBITMAP* dib = FreeImage_ConvertFromRawBitsEx(FALSE, static_cast<BYTE*>(pixels), type, static_cast<int>(width),
                                                 static_cast<int>(height), static_cast<int>(pitch), bpp, 0, 0, 0, FALSE);
  if (!dib) {
    std::free(pixels);
    return nullptr;
  }
  return TDib(dib, TDibDeleter{pixels, std::free});
}

}  // namespace kel
