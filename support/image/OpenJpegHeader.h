// The one place where a JPEG 2000 file's main header is read through
// OpenJPEG: the header checks before decoding and the reader both open files
// here, so both see a file alike.
#pragma once

#include "archive/InputBytes.h"
#include "image/OpenJpegHandles.h"

#include <string>

namespace kel {

// A decoder on one file with its main header read. It holds OpenJPEG's error
// messages, so it stays where it was made.
class TOpenJpegFile {
 public:
  enum TStep { Read, NoCodec, NoSetup, NoFile, NoHeader };

  TOpenJpegFile() = default;
  TOpenJpegFile(const TOpenJpegFile&) = delete;
  TOpenJpegFile& operator=(const TOpenJpegFile&) = delete;

  // Opens `path` (a plain file or a zip's member) as `format` (OPJ_CODEC_JP2
  // or OPJ_CODEC_J2K) for decoding on `threads` threads and reads its main
  // header, warnings and notes dropped. `decodeFlags` are OpenJPEG's decoder
  // flags (OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG: a palette's indices).
  // Read, or the step that failed; a header without components is not read.
  // NoFile leaves the reason in Message().
  TStep Open(const std::string& path, OPJ_CODEC_FORMAT format, unsigned threads, unsigned decodeFlags = 0);

  opj_codec_t* Codec() const { return FCodec.get(); }
  opj_stream_t* Stream() const { return FStream.get(); }
  opj_image_t* Image() const { return FImage.get(); }
  // OpenJPEG's last error message, line breaks at its end dropped.
  std::string& Message() { return FMessage; }
  // Why reading the input failed (a damaged zip entry, say), else empty.
  std::string InputError() const { return FInput ? FInput->Error() : std::string(); }

 private:
  TOpjCodec FCodec;
  TOpjStream FStream;
  TOpjImage FImage;
  const TInputBytes* FInput = nullptr;  // owned by FStream
  std::string FMessage;
};

}  // namespace kel
