// Band files and single pictures become 16-bit channel images, cropped to
// the run's region, each stage logged: a grey 16-bit JPEG 2000 band decodes
// only its crop on all cores, anything else is loaded by FreeImage, cropped
// and its channel taken out.
#pragma once

#include "conversion/ChannelStretch.h"
#include "conversion/ConversionRun.h"
#include "conversion/CropToRegion.h"
#include "core/RowGate.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"
#include "jobs/BandReader.h"

#include <FreeImage.h>

#include <array>
#include <cstdint>
#include <optional>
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
  // memory (already mapped) instead of mapping fresh pages. `reading` (if
  // any) tells which of its rows are still being read (drawn into the
  // picture): the next channel's tiles decode meanwhile, each put into the
  // image only once its rows are free.
  void Recycle(kel::TDib channelImage, const kel::TRowGate* reading = nullptr);

  // The last channel decoded's counts, made tile by tile as it decoded, and
  // the origin its cloud mask lay at; none when it was not decoded here.
  struct TCounted {
    TChannelCounts Counts;
    TCropOrigin Origin;
  };
  std::optional<TCounted> TakeCounts() { return std::move(FCounted); }

 private:
  kel::TDib LoadCropped(const std::string& path, FREE_IMAGE_FORMAT format, int channel);
  kel::TDib DecodeCropped(kel::TBandReader& reader, int channel, const std::string& path,
                          const kel::TWorkMeter& meter);
  std::optional<std::string> DecodeCounting(kel::TBandReader& reader, const kel::TJp2Rect& rect, FIBITMAP* image,
                                            const TCropOrigin& origin, const kel::TWorkMeter& meter);
  kel::TDib ChannelBuffer(std::uint32_t width, std::uint32_t height);
  kel::TDib ExtractChannel(kel::TDib image, int channel, const std::string& path);
  void ShowMessage(const std::string& text) const;

  void WaitUntilRead() const;

  TConversionRun& FRun;
  kel::TDib FSpareChannel;
  const kel::TRowGate* FReading = nullptr;  // the spare channel's rows still being read
  std::optional<TCounted> FCounted;
};

}  // namespace orbicast
