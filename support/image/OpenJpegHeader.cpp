/*
 * Opens a JPEG 2000 input in a fixed order: codec, message handlers, decoder setup, threads, input
 * stream, main header. The first step that fails ends the call with its own code, and whatever was
 * made by then stays owned by the members.
 */
#include "image/OpenJpegHeader.h"

#include "image/OpenJpegStream.h"

namespace kel {
namespace {

void KeepMessage(const char* message, void* target) {
  std::string& text = *static_cast<std::string*>(target);
  // Each message replaces the one before, and null becomes empty text; "bad\r\n" is kept as "bad".
  text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}
void IgnoreMessage(const char*, void*) {}

}  // namespace

TOpenJpegFile::TStep TOpenJpegFile::Open(const std::string& path, OPJ_CODEC_FORMAT format, unsigned threads,
                                         unsigned decodeFlags) {
  FCodec.reset(opj_create_decompress(format));
  if (!FCodec) return NoCodec;
  opj_set_error_handler(FCodec.get(), KeepMessage, &FMessage);
  opj_set_warning_handler(FCodec.get(), IgnoreMessage, nullptr);
  opj_set_info_handler(FCodec.get(), IgnoreMessage, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  parameters.flags |= decodeFlags;
  if (!opj_setup_decoder(FCodec.get(), &parameters)) return NoSetup;
  // Before the header: the decoder's threads are fixed once it is read.
  if (threads > 1 && opj_has_thread_support()) opj_codec_set_threads(FCodec.get(), static_cast<int>(threads));
  std::unique_ptr<TInputBytes> input = TInputBytes::Open(path, FMessage);
  if (!input) return NoFile;
  // The raw pointer has to be taken before the move below, which leaves `input` null.
  FInput = input.get();
  FStream = OpenJpegStreamOver(std::move(input));
  if (!FStream) return NoFile;
  opj_image_t* image = nullptr;
  const bool read = opj_read_header(FStream.get(), FCodec.get(), &image);
  // Taken over before the result is judged, so an image handed out by a failed read is still
  // released.
  FImage.reset(image);
  return read && FImage && FImage->numcomps > 0 && FImage->comps ? Read : NoHeader;
}

}  // namespace kel
