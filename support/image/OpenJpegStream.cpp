/*
 * Feeds OpenJPEG from a heap-allocated cursor over the input. The stream carries the cursor as its
 * user data, passes it to every callback here and has FreeInput delete it at the end.
 */
#include "image/OpenJpegStream.h"

#include "image/InputCursor.h"

namespace kel {
namespace {

TInputCursor& CursorOf(void* data) { return *static_cast<TInputCursor*>(data); }

// OpenJPEG takes (OPJ_SIZE_T)-1 for the end of the stream.
OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T n, void* data) {
  const std::size_t got = CursorOf(data).Read(buffer, n);
  // A short read is returned as it is; only zero bytes count as the end.
  return got == 0 ? static_cast<OPJ_SIZE_T>(-1) : got;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T n, void* data) { return CursorOf(data).Seek(n, SEEK_CUR) ? n : -1; }

OPJ_BOOL SeekInput(OPJ_OFF_T to, void* data) { return to >= 0 && CursorOf(data).Seek(to, SEEK_SET); }

void FreeInput(void* data) { delete static_cast<TInputCursor*>(data); }

}  // namespace

TOpjStream OpenJpegStreamOver(std::unique_ptr<TInputBytes> input) {
  TOpjStream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return nullptr;
  // Asked before the move below, after which `input` is null.
  const std::uint64_t size = input->Size();
  opj_stream_set_user_data(stream.get(), new TInputCursor{std::move(input)}, FreeInput);
  opj_stream_set_user_data_length(stream.get(), size);
  opj_stream_set_read_function(stream.get(), ReadInput);
  opj_stream_set_skip_function(stream.get(), SkipInput);
  opj_stream_set_seek_function(stream.get(), SeekInput);
  return stream;
}

}  // namespace kel
