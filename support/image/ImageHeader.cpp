/*
 * Works out from a picture's header how large it is and how much memory loading it would take,
 * before its pixels are decoded. ReadImageHeader picks the reader by format; each one ends in
 * Claimed, with the size, the bytes of the loaded image and the decoder's own buffers, or in
 * Problem, with a text for the user. PNG chunks are walked here by hand, while JPEG 2000 and TIFF
 * headers are parsed by OpenJPEG and libtiff. The TIFF callbacks read through a TInputCursor owned
 * by ReadTiffHeader.
 */
#include "image/ImageHeader.h"

#include "image/BigEndian.h"
#include "image/InputCursor.h"
#include "image/InputStreamBuf.h"
#include "image/OpenJpegHeader.h"

#include <openjpeg.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace kel {
namespace {

THeaderReading Problem(std::string text) {
  THeaderReading reading;
  reading.Problem = std::move(text);
  return reading;
}

THeaderReading Claimed(const TImageClaim& claim) {
  THeaderReading reading;
  reading.Read = true;
  reading.Claim = claim;
  return reading;
}

// ---- PNG ----

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxPngChunk = 0x7FFFFFFFu;  // the format's own limit

// A chunk type as text, any byte that is not a letter shown as "?".
std::string PrintableType(std::string type) {
  for (char& c : type)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) c = '?';
  return type;
}

// Bytes a pixel takes once FreeImage has loaded it: grey with alpha becomes RGBA.
std::uint64_t PngBytesPerPixel(unsigned colourType, unsigned bitDepth) {
  // Types 1 and 5 do not exist in PNG; their 0 is raised to 1 below. A palette picture (type 3)
  // counts one byte a pixel.
  static const std::uint64_t samples[] = {1, 0, 3, 1, 4, 0, 4};  // by colour type 0..6
  const std::uint64_t perSample = bitDepth == 16 ? 2 : 1;
  // Grey with alpha (type 4) at 16 bits gives 4 * 2 = 8 bytes. A type beyond the table gets 8 too,
  // the largest result the table can give.
  return colourType < 7 ? std::max<std::uint64_t>(samples[colourType], 1) * perSample : 8;
}

THeaderReading PngClaimFromHeader(const unsigned char* ihdr) {
  TImageClaim claim;
  claim.Width = ReadBigEndian32(ihdr);
  claim.Height = ReadBigEndian32(ihdr + 4);
  if (claim.Width == 0 || claim.Height == 0) return Problem("the PNG header gives a width or height of 0");
  claim.ImageBytes = claim.Pixels() * PngBytesPerPixel(ihdr[9], ihdr[8]);
  // Two rows at 8 bytes a pixel, the size of 16-bit RGBA: a width of 1000 gives 16000 bytes.
  claim.DecoderBytes = 2 * claim.Width * 8;  // libpng's row buffers
  return Claimed(claim);
}

// ---- JPEG 2000 ----

// FreeImage loads 1 component as grey, 3 as RGB, 4 as RGBA, any other count
// as its first component alone; more than 8 bits take 16.
TImageClaim Jpeg2000Claim(const opj_image_t& image) {
  TImageClaim claim;
  const opj_image_comp_t& first = image.comps[0];
  claim.Width = first.w;
  claim.Height = first.h;
  // Two components count as one channel, while three at 12 bits make 3 * 2 = 6 bytes a pixel.
  const std::uint64_t channels = image.numcomps == 3 || image.numcomps == 4 ? image.numcomps : 1;
  claim.ImageBytes = claim.Pixels() * channels * (first.prec > 8 ? 2 : 1);
  // Each component is summed at its own size, since components may be subsampled, and at 4 bytes a
  // sample whatever its precision. Components that FreeImage drops still count here, because they
  // are decoded all the same.
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c)
    claim.DecoderBytes += std::uint64_t{image.comps[c].w} * image.comps[c].h * sizeof(OPJ_INT32);
  return claim;
}

THeaderReading ReadJpeg2000Header(const std::string& path, OPJ_CODEC_FORMAT codecFormat) {
  TOpenJpegFile file;
  const TOpenJpegFile::TStep reached = file.Open(path, codecFormat, 1);
  if (reached == TOpenJpegFile::Read) return Claimed(Jpeg2000Claim(*file.Image()));
  // The most specific reason wins: a failed read, then the decoder's message, then a text chosen
  // by how far Open came.
  if (!file.InputError().empty()) return Problem(file.InputError());
  if (!file.Message().empty()) return Problem(file.Message());
  return Problem(reached == TOpenJpegFile::NoFile ? "the file cannot be opened" : "not a JPEG 2000 file");
}

// ---- TIFF ----

int KeepTiffError(TIFF*, void* text, const char* module, const char* format, va_list arguments) {
  char message[512];
  // Cuts a message longer than 511 characters rather than overrunning the buffer.
  std::vsnprintf(message, sizeof message, format, arguments);
  *static_cast<std::string*>(text) = std::string(module ? module : "TIFF") + ": " + message;
  return 1;  // handled: nothing reaches the console
}
int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TTiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

TImageClaim TiffClaim(TIFF* tiff) {
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, bits = 1;
  // A missing size tag leaves the 0 set above, which ReadTiffHeader then refuses.
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TImageClaim claim;
  claim.Width = width;
  claim.Height = height;
  // Bits round up to whole bytes for each sample: 3 samples of 12 bits make 3 * 2 = 6 bytes a
  // pixel, and a 1-bit picture counts 1.
  claim.ImageBytes = claim.Pixels() * std::max<std::uint64_t>(1, std::uint64_t{samples} * ((bits + 7u) / 8u));
  const std::uint64_t block = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  // Images of 8 bits or fewer may be read through a whole 32-bit RGBA raster.
  claim.DecoderBytes = block + (bits <= 8 ? claim.Pixels() * 4 : 0);
  return claim;
}

TInputCursor& CursorOf(thandle_t handle) { return *static_cast<TInputCursor*>(handle); }

tmsize_t ReadTiffInput(thandle_t handle, void* buffer, tmsize_t n) {
  return n < 0 ? -1 : static_cast<tmsize_t>(CursorOf(handle).Read(buffer, static_cast<std::size_t>(n)));
}
tmsize_t WriteNoTiff(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekTiffInput(thandle_t handle, toff_t offset, int origin) {
  TInputCursor& cursor = CursorOf(handle);
  // libtiff expects the new position from a seek, not a success flag, and all bits set on failure.
  return cursor.Seek(static_cast<std::int64_t>(offset), origin) ? cursor.Position : static_cast<toff_t>(-1);
}
// Closes nothing: the cursor belongs to ReadTiffHeader, which still asks it for the size of the
// input.
int CloseTiffInput(thandle_t) { return 0; }
toff_t TiffInputSize(thandle_t handle) { return CursorOf(handle).Input->Size(); }
// Returning 0 refuses memory mapping, so libtiff reads through ReadTiffInput instead.
int MapNoTiff(thandle_t, void**, toff_t*) { return 0; }
void UnmapNoTiff(thandle_t, void*, toff_t) {}

THeaderReading ReadTiffHeader(const std::string& path) {
  // KeepTiffError writes through this string's address and the callbacks through that of `input`,
  // so both are declared before `tiff` and outlive its closing.
  std::string error = "not a TIFF file";
  TInputCursor input{TInputBytes::Open(path, error)};
  if (!input.Input) return Problem(error);
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepTiffError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietTiff, nullptr);
  std::unique_ptr<TIFF, TTiffCloser> tiff(TIFFClientOpenExt(path.c_str(), "r", &input, ReadTiffInput, WriteNoTiff,
                                                            SeekTiffInput, CloseTiffInput, TiffInputSize, MapNoTiff,
                                                            UnmapNoTiff, options.get()));
  if (!tiff) return Problem(error);
  TImageClaim claim = TiffClaim(tiff.get());
  if (claim.Width == 0 || claim.Height == 0) return Problem("the TIFF header gives a width or height of 0");
  std::uint64_t exif = 0;
  std::uint32_t iccSize = 0;
  void* icc = nullptr;
  // The profile is looked up only when the EXIF tag is there. Its size and data are not used, only
  // the fact that both tags exist.
  const bool iccBesideExif = TIFFGetField(tiff.get(), TIFFTAG_EXIFIFD, &exif) &&
                             TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc);
  if (iccBesideExif) claim.DecoderBytes += input.Input->Size();
  THeaderReading reading = Claimed(claim);
  reading.IccProfileBesideExif = iccBesideExif;
  return reading;
}

}  // namespace

// Walks the chunks from head to head, skipping their data and CRC unread, so a truncated file is
// found without decoding it. The stream must be seekable, as its end is measured first.
THeaderReading ReadPngHeader(std::istream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  std::array<unsigned char, 8> signature{};
  if (size < 0 || !in.read(reinterpret_cast<char*>(signature.data()), signature.size()) || signature != kPngSignature)
    return Problem("not a PNG file");
  std::array<unsigned char, 8> head{};  // length and type of a chunk
  std::array<unsigned char, 13> ihdr{};
  bool first = true;
  while (in.read(reinterpret_cast<char*>(head.data()), head.size())) {
    const std::uint32_t length = ReadBigEndian32(head.data());
    const std::string type(reinterpret_cast<const char*>(head.data() + 4), 4);
    // The exact length of 13 is required before `ihdr` is filled, so the claim never rests on a
    // partly filled header.
    if (first && (type != "IHDR" || length != ihdr.size()))
      return Problem("the PNG file does not start with its header chunk");
    const std::streamoff at = in.tellg();
    const std::uint64_t left = static_cast<std::uint64_t>(size - at);  // data and CRC
    // The 4 is the CRC after the data. A chunk claiming 100 bytes with 60 left is refused, and the
    // message says 56 are left.
    if (length > kMaxPngChunk || std::uint64_t{length} + 4 > left)
      return Problem("the PNG file is truncated or damaged: its " + PrintableType(type) + " chunk claims " +
                     std::to_string(length) + " bytes, " + std::to_string(left < 4 ? 0 : left - 4) + " are left");
    if (first && !in.read(reinterpret_cast<char*>(ihdr.data()), ihdr.size())) break;
    // Counts from `at`, the start of the data, so it lands on the next head whether or not IHDR
    // was just read: from 16, 16 + 13 + 4 = 33.
    in.seekg(at + static_cast<std::streamoff>(length) + 4);
    first = false;
    if (type == "IEND") break;
  }
  // `first` is still true when no chunk head could be read or the header's data broke off.
  if (first) return Problem("the PNG file ends before its header chunk");
  return PngClaimFromHeader(ihdr.data());
}

THeaderReading ReadImageHeader(FREE_IMAGE_FORMAT format, const std::string& path) {
  switch (format) {
    case FIF_JP2:
      return ReadJpeg2000Header(path, OPJ_CODEC_JP2);
    case FIF_J2K:
      return ReadJpeg2000Header(path, OPJ_CODEC_J2K);
    case FIF_TIFF:
      return ReadTiffHeader(path);
    case FIF_PNG: {
      std::string why;
      const std::unique_ptr<TInputBytes> input = TInputBytes::Open(path, why);
      if (!input) return Problem(why);
      // Input, buffer and stream are declared in this order so that each outlives the one reading
      // through it.
      TInputStreamBuf buffer(*input);
      std::istream in(&buffer);
      return ReadPngHeader(in);
    }
    default:
      return Problem("not a JPEG 2000, PNG or TIFF file");
  }
}

}  // namespace kel
