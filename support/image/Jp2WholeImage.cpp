/*
 * Decodes a JP2 file of any component count into 32-bit samples and hands them to a callback in
 * pieces. Open reads the header into FLayout and refuses images whose components differ in size or
 * do not start at the grid's corner; Decode then relies on that layout. With several threads and
 * several tiles, each thread opens its own decoder and claims tiles from a shared counter;
 * otherwise one decoder makes the whole image in one go. Both ways check every piece against the
 * layout before the callback sees it.
 */
#include "image/Jp2WholeImage.h"

#include "image/OpenJpegHeader.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace kel {
namespace {

// Larger images are refused before anything is allocated: the largest band
// of a tile, 10980 x 10980, is far below.
constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 30;

// Indices, not a palette's colours: a mask's classes are what is wanted.
constexpr unsigned kRawComponents = OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;

// Used when neither the input nor OpenJPEG gives a reason of its own.
const char* StepFailure(TOpenJpegFile::TStep step) {
  switch (step) {
    case TOpenJpegFile::Read: return "";
    case TOpenJpegFile::NoCodec: return "cannot create a JPEG 2000 decoder";
    case TOpenJpegFile::NoSetup: return "cannot set up the decoder";
    case TOpenJpegFile::NoFile: return "cannot open the file";
    case TOpenJpegFile::NoHeader: return "not a readable JPEG 2000 file";
  }
  return "";
}

// Why a decoder failed: the input's reason, else OpenJPEG's, else `otherwise`.
std::string WhyFailed(TOpenJpegFile& file, const std::string& otherwise) {
  if (!file.InputError().empty()) return file.InputError();
  return file.Message().empty() ? otherwise : file.Message();
}

// The decoded piece that `image` holds, checked to lie inside the layout
// with every component alike; none when it does not.
bool PieceOf(const opj_image_t& image, const TJp2Layout& layout, TJp2Piece& piece) {
  if (image.numcomps != layout.Components || !image.comps) return false;
  const opj_image_comp_t& first = image.comps[0];
  piece = {first.x0, first.y0, first.w, first.h, {}};
  // The sums are made in 64 bits, so a huge offset cannot wrap round and seem to fit.
  if (std::uint64_t{first.x0} + first.w > layout.Width || std::uint64_t{first.y0} + first.h > layout.Height)
    return false;
  for (std::uint32_t c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& component = image.comps[c];
    // One Width and one Height describe all the components of a piece, so a component of another
    // extent would be read with the wrong row length.
    if (!component.data || component.x0 != first.x0 || component.y0 != first.y0 || component.w != first.w ||
        component.h != first.h)
      return false;
    // The samples are borrowed, not copied: they belong to the decoder's image, so the callback
    // has to use them before it returns.
    piece.Samples.push_back(component.data);
  }
  return true;
}

}  // namespace

TJp2WholeImage::TJp2WholeImage() = default;
TJp2WholeImage::~TJp2WholeImage() = default;

bool TJp2WholeImage::Fail(const std::string& message) {
  FError = FPath + ": " + message;
  return false;
}

bool TJp2WholeImage::Open(const std::string& path) {
  // Whatever an earlier Open left is dropped first, so that a failure does not leave the old
  // image's layout behind.
  FPath = path;
  FLayout = TJp2Layout{};
  FError.clear();
  FInput.reset();
  TOpenJpegFile file;
  const TOpenJpegFile::TStep step = file.Open(path, OPJ_CODEC_JP2, 1, kRawComponents);
  if (step != TOpenJpegFile::Read) return Fail(WhyFailed(file, StepFailure(step)));
  const opj_image_t& image = *file.Image();
  FLayout.Width = image.comps[0].w;
  FLayout.Height = image.comps[0].h;
  FLayout.Components = image.numcomps;
  for (std::uint32_t c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& component = image.comps[c];
    // A step of 1 both ways means the component is not subsampled.
    if (component.dx != 1 || component.dy != 1 || component.w != FLayout.Width || component.h != FLayout.Height)
      return Fail("its components are not all of the image's size");
    FLayout.Precision = std::max(FLayout.Precision, component.prec);
    FLayout.Signed = FLayout.Signed || component.sgnd;
  }
  // Pieces are placed by their grid coordinates, which equal image coordinates only when the image
  // starts at 0, 0.
  if (image.x0 != 0 || image.y0 != 0 || FLayout.Width == 0 || FLayout.Height == 0)
    return Fail("the image does not start at the corner of its grid");
  if (std::uint64_t{FLayout.Width} * FLayout.Height > kMaxSamples)
    return Fail("the image claims " + std::to_string(FLayout.Width) + " x " + std::to_string(FLayout.Height) +
                " pixels, more than this reader accepts");
  opj_codestream_info_v2_t* info = opj_get_cstr_info(file.Codec());
  // Without codestream information the image counts as a single tile, and Decode then takes the
  // one-pass way, which does not depend on the tile count.
  FLayout.Tiles = info ? info->tw * info->th : 1;
  if (info) opj_destroy_cstr_info(&info);
  std::string why;
  // A failure here does not fail Open, whose header is already read; each decoder opens the path
  // for itself.
  FInput = TInputBytes::Open(path, why);
  return true;
}

bool TJp2WholeImage::Decode(unsigned threads, const std::function<void(const TJp2Piece&)>& take) {
  // Components stays 0 until Open has read a header.
  if (FLayout.Components == 0) return Fail("no image is open");
  threads = std::max(1u, threads);
  // Whole tiles on a decoder per thread keep every core busy through every
  // stage; a single tile shares the cores inside one decoder.
  if (threads > 1 && FLayout.Tiles > 1) return DecodeTilesInParallel(threads, take);
  return DecodeAtOnce(threads, take);
}

bool TJp2WholeImage::DecodeAtOnce(unsigned threads, const std::function<void(const TJp2Piece&)>& take) {
  TOpenJpegFile file;
  const TOpenJpegFile::TStep step = file.Open(FPath, OPJ_CODEC_JP2, threads, kRawComponents);
  if (step != TOpenJpegFile::Read) return Fail(WhyFailed(file, StepFailure(step)));
  TJp2Piece piece;
  // The steps run in this order and stop at the first that fails. The piece must also cover the
  // full image, since nothing else would fill a gap.
  const bool decoded = opj_decode(file.Codec(), file.Stream(), file.Image()) &&
                       opj_end_decompress(file.Codec(), file.Stream()) && PieceOf(*file.Image(), FLayout, piece) &&
                       piece.Left == 0 && piece.Top == 0 && piece.Width == FLayout.Width &&
                       piece.Height == FLayout.Height;
  if (!decoded) return Fail(WhyFailed(file, "damaged image"));
  take(piece);
  return true;
}

// Threads share only the counter, the failure flag and the first error text; FError is set by the
// calling thread once all have ended.
bool TJp2WholeImage::DecodeTilesInParallel(unsigned threads, const std::function<void(const TJp2Piece&)>& take) {
  std::atomic<std::uint32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::string error;
  auto work = [&] {
    TOpenJpegFile file;
    const TOpenJpegFile::TStep step = file.Open(FPath, OPJ_CODEC_JP2, 1, kRawComponents);
    bool ok = step == TOpenJpegFile::Read;
    // The counter gives each tile to exactly one thread. A failure in any thread is seen before
    // the next tile, so the others stop early.
    for (std::uint32_t index = next++; ok && !failed && index < FLayout.Tiles; index = next++) {
      TJp2Piece piece;
      ok = opj_get_decoded_tile(file.Codec(), file.Stream(), file.Image(), index) != OPJ_FALSE &&
           PieceOf(*file.Image(), FLayout, piece);
      if (ok) take(piece);
    }
    // A thread that stopped because another one failed is still ok itself and leaves without
    // adding an error.
    if (ok) return;
    failed = true;
    std::lock_guard<std::mutex> lock(errorLock);
    if (error.empty()) error = WhyFailed(file, step == TOpenJpegFile::Read ? "damaged tile" : StepFailure(step));
  };
  std::vector<std::thread> workers;
  // Counts from 1 because the calling thread works too: 8 threads for 4 tiles start 3 workers, and
  // none is left without a tile.
  for (unsigned i = 1; i < std::min(threads, FLayout.Tiles); ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  // After the joins no thread writes `error` any more, so it is read without the lock.
  return failed ? Fail(error) : true;
}

}  // namespace kel
