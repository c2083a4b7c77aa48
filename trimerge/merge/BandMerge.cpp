#include "merge/BandMerge.h"

#include "core/Paths.h"
#include "image/ImageLimits.h"
#include "jobs/BandDecoding.h"

namespace trimerge {

void TMergeRun::MergeBand(const std::string& name, FREE_IMAGE_FORMAT format, int band, const kel::TWorkMeter& meter) {
  Say(FProgress, std::string("Processing ") + BandName(band));
  kel::TBandReader reader;
  if (kel::OpensAsGreyBand(reader, name, format)) {
    DecodeBand(reader, name, band, meter);
    return;
  }
  std::string why;
  kel::TDib loaded = kel::LoadImageWithinLimits(format, name, why);
  if (!loaded) {
    TellWhy(FProgress, std::string("Error loading ") + BandName(band), kel::AboutFile(name, why));
    return;
  }
  if (!FImage) {
    StartImage(loaded.get());
    return;
  }
  kel::TGreyChannel grey = kel::GreyChannelOf(std::move(loaded), band);
  if (grey.Step == kel::TGreyChannel::NotConverted)
    Tell(FProgress, kel::TNotice::Message, std::string("Error converting ") + BandName(band));
  else if (grey.Step == kel::TGreyChannel::NotExtracted)
    Tell(FProgress, kel::TNotice::Message, "Error converting to grey");
  if (grey.Image) CopyChannel(grey.Image.get(), band, meter);
}

// A grey 16-bit band decodes on all cores straight into its samples of the
// 48-bit image, which the first band creates; the outcome and the messages
// are those of loading, converting and copying it. Only the red samples of
// the new image are set: green and blue are written by the next two bands.
void TMergeRun::DecodeBand(kel::TBandReader& reader, const std::string& name, int band,
                           const kel::TWorkMeter& meter) {
  const kel::TJp2Header& header = reader.Header();
  const bool first = !FImage;
  const kel::TJp2Rect whole{0, 0, header.Width, header.Height};
  // OpenJPEG's 32-bit samples, and the 48-bit image that the first band makes.
  if (const auto refusal = kel::BandDecodeRefusal(reader, whole, first ? 4 + 6 : 4)) {
    TellWhy(FProgress, std::string("Error loading ") + BandName(band), kel::AboutFile(name, *refusal));
    return;
  }
  if (first) FImage = kel::AllocateZeroedBitmap(FIT_RGB16, header.Width, header.Height, 48);
  if (!FImage) {
    Tell(FProgress, kel::TNotice::Message, "Error converting red");
    return;
  }
  if (!first && !SameSize(header.Width, header.Height, band)) return;
  const int channel = first ? kRed : band;
  if (const auto failure = kel::DecodeBand(reader, whole, kel::ChannelSink(FImage.get(), channel), meter)) {
    if (first) FImage.reset();
    TellWhy(FProgress, std::string("Error loading ") + BandName(band), kel::AboutFile(name, *failure));
    return;
  }
  FMerged = first ? BandBit(kRed) : FMerged | BandBit(band);
}

// A band of another size would not line up with red; it is refused rather
// than cropped or written beyond the image.
bool TMergeRun::SameSize(unsigned width, unsigned height, int band) {
  const unsigned imageWidth = FreeImage_GetWidth(FImage.get()), imageHeight = FreeImage_GetHeight(FImage.get());
  if (width == imageWidth && height == imageHeight) return true;
  Tell(FProgress, kel::TNotice::Message,
       std::string("Error: the ") + BandName(band) + " band measures " + std::to_string(width) + " x " +
           std::to_string(height) + ", the red band " + std::to_string(imageWidth) + " x " +
           std::to_string(imageHeight));
  return false;
}

// The first band loaded becomes the 48-bit image: a grey band's sample goes
// into all three samples of a pixel; green and blue are overwritten later.
void TMergeRun::StartImage(FIBITMAP* loaded) {
  FImage.reset(FreeImage_ConvertToType(loaded, FIT_RGB16, TRUE));
  if (!FImage) {
    Tell(FProgress, kel::TNotice::Message, "Error converting red");
    return;
  }
  FMerged = BandBit(kRed);
}

void TMergeRun::CopyChannel(FIBITMAP* channel, int band, const kel::TWorkMeter& meter) {
  const unsigned width = FreeImage_GetWidth(channel), height = FreeImage_GetHeight(channel);
  if (!SameSize(width, height, band)) return;
  for (unsigned y = 0; y < height; ++y) {
    if (y % 128 == 0) meter.StopIfCancelled();
    const auto* source = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(channel, static_cast<int>(y)));
    auto* target = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(FImage.get(), static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x) (band == kGreen ? target[x].green : target[x].blue) = source[x];
  }
  FMerged |= BandBit(band);
}

}  // namespace trimerge
