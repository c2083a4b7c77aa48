/*
 * Lets FreeImage detect and decode a file through callbacks that read from a TInputCursor. Both
 * entry points open the input, pass the cursor's address to FreeImage as the handle, and keep the
 * cursor on their own stack until the call returns.
 */
#include "image/FreeImageInput.h"

#include "image/InputCursor.h"

#include <climits>

namespace kel {
namespace {

TInputCursor& CursorOf(fi_handle handle) { return *static_cast<TInputCursor*>(handle); }

unsigned DLL_CALLCONV ReadInput(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  // Counts whole items, as fread does: 37 bytes read for items of 4 give 9. The test for 0 avoids
  // a division by zero.
  return size == 0 ? 0 : static_cast<unsigned>(CursorOf(handle).Read(buffer, std::size_t{size} * count) / size);
}

unsigned DLL_CALLCONV WriteNothing(void*, unsigned, unsigned, fi_handle) { return 0; }

int DLL_CALLCONV SeekInput(fi_handle handle, long offset, int origin) {
  return CursorOf(handle).Seek(offset, origin) ? 0 : -1;
}

long DLL_CALLCONV TellInput(fi_handle handle) {
  const std::uint64_t position = CursorOf(handle).Position;
  // A position too large for long is told as -1 rather than wrapped.
  return position > LONG_MAX ? -1 : static_cast<long>(position);
}

FreeImageIO InputIo() { return FreeImageIO{ReadInput, WriteNothing, SeekInput, TellInput}; }

}  // namespace

FREE_IMAGE_FORMAT FileTypeOf(const std::string& path) {
  std::string why;
  TInputCursor cursor{TInputBytes::Open(path, why)};
  if (!cursor.Input) return FIF_UNKNOWN;
  FreeImageIO io = InputIo();
  return FreeImage_GetFileTypeFromHandle(&io, &cursor, 0);
}

TDib LoadInput(FREE_IMAGE_FORMAT format, const std::string& path, std::string& why) {
  TInputCursor cursor{TInputBytes::Open(path, why)};
  if (!cursor.Input) return nullptr;
  FreeImageIO io = InputIo();
  TDib image(FreeImage_LoadFromHandle(format, &io, &cursor, 0));
  // An input error explains the failure better than the decoder does, so it goes first.
  if (!image) why = cursor.Input->Error().empty() ? "the image library could not decode the file"
                                                  : "the file could not be read: " + cursor.Input->Error();
  return image;
}

}  // namespace kel
