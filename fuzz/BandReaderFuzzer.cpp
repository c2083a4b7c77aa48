// Any bytes as a band file, read as Orbicast and Trimerge read one: a 16-bit
// grey JPEG 2000 band through the JPEG 2000 reader (whole and as a region),
// anything else through FreeImage behind the header limits, then converted to
// 16-bit RGB and split into channels. A crash, a hang, an over-large
// allocation or undefined behaviour is a finding.
#include "MemoryFile.h"
#include "image/ImageFile.h"
#include "image/ImageLimits.h"
#include "image/Jp2Reader.h"

#include <FreeImage.h>

namespace {

// The fuzzer runs with 2 GB; the limits keep every image far below it.
constexpr std::uint64_t kMemoryForImages = 512ull << 20;

void DecodeWithJp2Reader(const std::string& path) {
  kel::TJp2Reader reader;
  if (!reader.Open(path) || !reader.Header().GreySixteen || kel::DecodeRefusal(FIF_JP2, path)) return;
  const kel::TJp2Header& header = reader.Header();
  const kel::TDib band(FreeImage_AllocateT(FIT_UINT16, static_cast<int>(header.Width), static_cast<int>(header.Height)));
  if (!band) return;
  reader.Decode({0, 0, header.Width, header.Height}, kel::GreySink(band.get()), 2);
  const kel::TJp2Rect middle{header.Width / 4, header.Height / 4, header.Width / 4 + (header.Width + 1) / 2,
                             header.Height / 4 + (header.Height + 1) / 2};
  const kel::TDib region(FreeImage_AllocateT(FIT_RGB16, static_cast<int>(middle.Width()), static_cast<int>(middle.Height())));
  if (region) reader.Decode(middle, kel::ChannelSink(region.get(), 2), 2);
}

void ReadWithFreeImage(const std::string& path, FREE_IMAGE_FORMAT format) {
  std::string why;
  const kel::TDib image = kel::LoadImageWithinLimits(format, path, why);
  if (!image) return;
  const kel::TDib converted(FreeImage_ConvertToType(image.get(), FIT_RGB16, TRUE));
  if (!converted) return;
  for (const auto channel : {FICC_RED, FICC_GREEN, FICC_BLUE}) kel::TDib(FreeImage_GetChannel(converted.get(), channel));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kel::QuietImageLibraries();
  kel::SetMemoryCeiling(kMemoryForImages);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TMemoryFile file(data, size);
  if (!file.Ok()) return 0;
  const std::string path = file.Path();
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_JP2) DecodeWithJp2Reader(path);
  if (format == FIF_JP2 || format == FIF_PNG || format == FIF_TIFF) ReadWithFreeImage(path, format);
  kel::LastImageLibraryMessage();  // messages do not pile up from input to input
  return 0;
}
