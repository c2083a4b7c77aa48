// Band files and single pictures become 16-bit channel images, cropped to
// the run's region, each stage logged: a grey 16-bit JPEG 2000 band decodes
// only its crop on all cores, anything else is loaded by FreeImage, cropped
// and its channel taken out.
#pragma once

#include "ConversionRun.h"
#include "CropToRegion.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"

#include <FreeImage.h>

#include <array>
#include <cstdint>
#include <string>

namespace orbicast {

// The rectangle of a JPEG 2000 band that a crop decision decodes: its
// rectangle, or the whole band when the crop takes all of it or is refused.
kel::TJp2Rect RegionToDecode(const TCropDecision& decision, const kel::TJp2Header& header);

class TChannelLoader {
 public:
  explicit TChannelLoader(TConversionRun& run) : FRun(run) {}

  // One band file as `channel` (1 red, 2 green, 3 blue): the channel image,
  // or none when a stage failed (each logged with its reason). The red
  // channel sets where the picture starts (the run's origin). Throws
  // TCancelledError when `meter` is cancelled.
  kel::TDib LoadChannel(const std::string& path, FREE_IMAGE_FORMAT format, int channel, const kel::TWorkMeter& meter);

  // The red, green and blue channels of a PNG or TIFF that holds all three
  // (index 0 red); a stage that fails logs its reason and leaves none.
  std::array<kel::TDib, 3> LoadSinglePicture(const std::string& path, FREE_IMAGE_FORMAT format);

  // A channel image done with: the next channel of the same size reuses its
  // memory (already mapped) instead of mapping fresh pages.
  void Recycle(kel::TDib channelImage);

 private:
  kel::TDib LoadCropped(const std::string& path, FREE_IMAGE_FORMAT format, int channel);
  kel::TDib DecodeCropped(kel::TJp2Reader& reader, int channel, const std::string& path,
                          const kel::TWorkMeter& meter);
  kel::TDib ChannelBuffer(std::uint32_t width, std::uint32_t height);
  kel::TDib ExtractChannel(kel::TDib image, int channel, const std::string& path);
  void ShowMessage(const std::string& text) const;

  TConversionRun& FRun;
  kel::TDib FSpareChannel;
};

}  // namespace orbicast
