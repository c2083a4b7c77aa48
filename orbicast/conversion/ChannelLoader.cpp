#include "conversion/ChannelLoader.h"

#include "conversion/ChannelImageStretch.h"
#include "conversion/Channels.h"
#include "conversion/TileCounts.h"
#include "image/ImageLimits.h"
#include "image/Jp2Reader.h"
#include "jobs/BandDecoding.h"

#include <limits>
#include <utility>

namespace orbicast {
namespace {

// What OpenJPEG holds of a region (32-bit samples) beside its 16-bit channel.
constexpr std::uint64_t kRegionBytesPerPixel = 4 + 2;

}  // namespace

kel::TJp2Rect RegionToDecode(const TCropDecision& decision, const kel::TJp2Header& header) {
  if (decision.Kind != TCropDecision::Rectangle) return {0, 0, header.Width, header.Height};
  return {static_cast<std::uint32_t>(decision.Left), static_cast<std::uint32_t>(decision.Top),
          static_cast<std::uint32_t>(decision.Right), static_cast<std::uint32_t>(decision.Bottom)};
}

kel::TDib TChannelLoader::LoadChannel(const std::string& path, FREE_IMAGE_FORMAT format, int channel,
                                      const kel::TWorkMeter& meter) {
  kel::TBandReader reader;
  kel::TDib image = kel::OpensAsGreyBand(reader, path, format) ? DecodeCropped(reader, channel, path, meter)
                                                                : LoadCropped(path, format, channel);
  meter.Done(1);
  return ExtractChannel(std::move(image), channel, path);
}

void TChannelLoader::ShowMessage(const std::string& text) const { FRun.Tell(kel::TNotice::Message, text); }

// The band as FreeImage loads it, then cropped.
kel::TDib TChannelLoader::LoadCropped(const std::string& path, FREE_IMAGE_FORMAT format, int channel) {
  const std::string name = ChannelName(channel);
  std::string why;
  kel::TDib image = kel::LoadImageWithinLimits(format, path, why);
  FRun.Log.LogEvent(name + (image ? " channel, loaded original" : " channel, failed to load original"));
  if (!image) FRun.LogFailure(path, name + " channel: " + why);
  const TCropOrigin origin = CropToRegion(image, FRun.Crop, [this](const std::string& text) { ShowMessage(text); });
  if (channel == kRedChannel) FRun.Origin = origin;
  FRun.Log.LogEvent(name + (image ? " DIB cropped" : " failed to crop DIB"));
  return image;
}

// The same image and the same log lines and message as LoadCropped, but only
// the crop is decoded, on all cores, straight into a 16-bit channel image.
kel::TDib TChannelLoader::DecodeCropped(kel::TBandReader& reader, int channel, const std::string& path,
                                        const kel::TWorkMeter& meter) {
  const std::string name = ChannelName(channel);
  const TCropRegion crop = FRun.Crop;
  const auto width = static_cast<std::int32_t>(reader.Header().Width);
  const auto height = static_cast<std::int32_t>(reader.Header().Height);
  const TCropDecision decision = DecideCrop(crop, width, height);
  const kel::TJp2Rect rect = RegionToDecode(decision, reader.Header());
  std::optional<std::string> failure = kel::BandDecodeRefusal(reader, rect, kRegionBytesPerPixel);
  kel::TDib image = failure ? nullptr : ChannelBuffer(rect.Width(), rect.Height());
  if (!failure && !image) failure = "no memory for the channel image";
  FCounted.reset();
  if (image) failure = DecodeCounting(reader, rect, image.get(), OriginOf(decision), meter);
  if (failure) image.reset();
  FRun.Log.LogEvent(name + (image ? " channel, loaded original" : " channel, failed to load original"));
  if (failure) FRun.LogFailure(path, name + " channel: " + *failure);

  // A file that fails to decode is treated as one that failed to load.
  if (!image) CropToRegion(image, crop, [this](const std::string& text) { ShowMessage(text); });
  else if (decision.Kind == TCropDecision::Refused) ShowMessage(CropRefusedMessage(crop, width, height));
  if (image && channel == kRedChannel) FRun.Origin = OriginOf(decision);
  FRun.Log.LogEvent(name + (image ? " DIB cropped" : " failed to crop DIB"));
  return image;
}

// Decodes into the channel image, counting each tile's samples as it is put
// in; a tile waits for its rows while the previous channel is still read
// from them.
std::optional<std::string> TChannelLoader::DecodeCounting(kel::TBandReader& reader, const kel::TJp2Rect& rect,
                                                          FIBITMAP* image, const TCropOrigin& origin,
                                                          const kel::TWorkMeter& meter) {
  TSampleRows rows;
  ChannelImageRows(image, rows);
  TTileCounts counts(rows, FRun.Clouds.MaskToCount(origin, rows.Width, rows.Height));
  kel::TJp2Decoding tiles;
  tiles.TileDone = [&counts](const kel::TJp2Rect& tile) {
    counts.Count(static_cast<std::int32_t>(tile.Left), static_cast<std::int32_t>(tile.Top),
                 static_cast<std::int32_t>(tile.Right), static_cast<std::int32_t>(tile.Bottom));
  };
  // The image may be let go of once the decode ends, failed or cancelled:
  // the rows must be read by then.
  struct TReadFirst {
    const kel::TRowGate* Gate;
    ~TReadFirst() {
      if (Gate) Gate->WaitFor(std::numeric_limits<std::int64_t>::max());
    }
  } readFirst{std::exchange(FReading, nullptr)};
  if (const kel::TRowGate* reading = readFirst.Gate)
    tiles.TileReady = [reading](const kel::TJp2Rect& tile) { reading->WaitFor(tile.Bottom); };
  std::optional<std::string> failure = kel::DecodeBand(reader, rect, kel::GreySink(image), meter, tiles);
  if (!failure) {
    std::optional<TChannelCounts> merged = counts.Merged();
    if (merged) FCounted = TCounted{std::move(*merged), origin};
  }
  return failure;
}

// A channel image of that size: the previous channel's when it measures the
// same, else a new one.
kel::TDib TChannelLoader::ChannelBuffer(std::uint32_t width, std::uint32_t height) {
  kel::TDib buffer = std::move(FSpareChannel);
  if (buffer && FreeImage_GetWidth(buffer.get()) == width && FreeImage_GetHeight(buffer.get()) == height)
    return buffer;
  WaitUntilRead();
  buffer.reset();
  return kel::AllocateZeroedBitmap(FIT_UINT16, width, height, 16);
}

void TChannelLoader::WaitUntilRead() const {
  if (FReading) FReading->WaitFor(std::numeric_limits<std::int64_t>::max());
}

void TChannelLoader::Recycle(kel::TDib channelImage, const kel::TRowGate* reading) {
  if (!channelImage || FreeImage_GetImageType(channelImage.get()) != FIT_UINT16) return;
  WaitUntilRead();  // the spare image it replaces may still be read
  FSpareChannel = std::move(channelImage);
  FReading = reading;
}

// The image's 16-bit RGB form and its channel, logged as they are made.
kel::TDib TChannelLoader::ExtractChannel(kel::TDib image, int channel, const std::string& path) {
  const std::string name = ChannelName(channel);
  const bool loaded = image != nullptr;
  kel::TGreyChannel grey = kel::GreyChannelOf(std::move(image), channel);
  const bool converted = grey.Step != kel::TGreyChannel::NotConverted;
  if (converted) FRun.Log.LogEvent(name + " DIB converted to RGB16");
  else if (loaded) FRun.LogFailure(path, name + " failed to convert DIB to RGB16");
  else FRun.Log.LogEvent(name + " failed to convert DIB to RGB16");  // the load failure told why

  if (grey.Image) FRun.Log.LogEvent(name + " channel extracted");
  else if (converted) FRun.LogFailure(path, name + " failed to extract channel");
  else FRun.Log.LogEvent(name + " failed to extract channel");
  return std::move(grey.Image);
}

// Logs nothing when all goes well; a failure logs its stage and reason.
std::array<kel::TDib, 3> TChannelLoader::LoadSinglePicture(const std::string& path, FREE_IMAGE_FORMAT format) {
  std::string why;
  kel::TDib image = kel::LoadImageWithinLimits(format, path, why);
  if (!image) FRun.LogFailure(path, "Picture, failed to load original: " + why);
  FRun.Origin = CropToRegion(image, FRun.Crop, [this](const std::string& text) { ShowMessage(text); });
  kel::TDib converted(image ? FreeImage_ConvertToType(image.get(), FIT_RGB16, TRUE) : nullptr);
  if (image && !converted) FRun.LogFailure(path, "Picture, failed to convert DIB to RGB16");
  image.reset();
  std::array<kel::TDib, 3> channels;
  for (int channel = kRedChannel; channel <= kBlueChannel; ++channel) {
    kel::TDib& slot = channels[channel - 1];
    slot.reset(converted ? FreeImage_GetChannel(converted.get(), static_cast<FREE_IMAGE_COLOR_CHANNEL>(channel))
                         : nullptr);
    if (slot) FRun.ChannelsDone |= 1u << (channel - 1);
    else if (converted)
      FRun.LogFailure(path, std::string("Picture, failed to extract ") + ChannelName(channel) + " channel");
  }
  return channels;
}

}  // namespace orbicast
