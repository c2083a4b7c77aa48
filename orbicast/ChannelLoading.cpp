// Band files and single pictures become 16-bit channel images, cropped to the
// setup's region, one channel at a time: each is drawn into the picture and
// released before the next is loaded.
#include "OrbicastProcessor.h"

#include "image/ImageLimits.h"
#include "image/Jp2Reader.h"
#include "core/Paths.h"
#include "core/kelUtils.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace orbicast {
namespace {

// What OpenJPEG holds of a region (32-bit samples) beside its 16-bit channel.
constexpr std::uint64_t kRegionBytesPerPixel = 4 + 2;

std::string DecodeFailure(const std::optional<std::string>& refusal, const std::string& readerError) {
  if (refusal) return "refused: " + *refusal;
  return readerError.empty() ? "no memory for the channel image" : kel::OneLine(readerError);
}

}  // namespace

void TOrbicastProcessor::LoadChannel(const std::string& path, FREE_IMAGE_FORMAT format, int channel, kel::TDib& slot) {
  const std::string name = ChannelName(channel);
  FView.SetLabelInfo("Reading " + name + " channel...");
  FView.SetCaption(FBaseCaption + " - reading " + name + " channel, please wait");
  FLog.LogEvent("Loading: " + path);

  kel::TJp2Reader reader;
  const bool decodable = format == FIF_JP2 && reader.Open(path) && reader.Header().GreySixteen;
  kel::TDib image = decodable ? DecodeCropped(reader, channel, path) : LoadCropped(path, format, channel);
  slot = ExtractChannel(std::move(image), channel, path);
  if (slot) {
    FRun.channelsDone |= 1u << (channel - 1);
  }
  FLog.LogEvent(name + " original DIB unloaded");

  if (!FitsThePicture(slot, channel, path)) {
    FRun.channelsDone &= ~(1u << (channel - 1));
    slot.reset();
  }
  PrepareDisplay(channel);
  KeepForNextChannel(std::move(slot));
  FLog.LogEvent(name + " channel DIB unloaded");
}

// The log keeps the line as it is; the view hears it with the file's path,
// which the log gave on the "Loading:" line before.
void TOrbicastProcessor::LogFailure(const std::string& path, const std::string& line) {
  FLog.LogEvent(line);
  FView.Explain(kel::AboutFile(path, line));
}

// The band as FreeImage loads it, then cropped.
kel::TDib TOrbicastProcessor::LoadCropped(const std::string& path, FREE_IMAGE_FORMAT format, int channel) {
  const std::string name = ChannelName(channel);
  std::string why;
  kel::TDib image = kel::LoadImageWithinLimits(format, path, why);
  FLog.LogEvent(name + (image ? " channel, loaded original" : " channel, failed to load original"));
  if (!image) LogFailure(path, name + " channel: " + why);
  FView.KeepResponsive();

  const TCropOrigin origin =
      CropToRegion(image, FRun.crop, [this](const std::string& text) { FView.ShowMessage(text); });
  if (channel == kRedChannel) FRun.origin = origin;
  FLog.LogEvent(name + (image ? " DIB cropped" : " failed to crop DIB"));
  FView.KeepResponsive();
  return image;
}

// The same image and the same log lines and message as LoadCropped, but only
// the crop is decoded, on all cores, straight into a 16-bit channel image.
kel::TDib TOrbicastProcessor::DecodeCropped(kel::TJp2Reader& reader, int channel, const std::string& path) {
  const std::string name = ChannelName(channel);
  const TCropRegion crop = FRun.crop;
  const auto width = static_cast<std::int32_t>(reader.Header().Width);
  const auto height = static_cast<std::int32_t>(reader.Header().Height);
  const TCropDecision decision = DecideCrop(crop, width, height);
  kel::TJp2Rect rect{0, 0, reader.Header().Width, reader.Header().Height};
  if (decision.Kind == TCropDecision::Rectangle)
    rect = {static_cast<std::uint32_t>(decision.Left), static_cast<std::uint32_t>(decision.Top),
            static_cast<std::uint32_t>(decision.Right), static_cast<std::uint32_t>(decision.Bottom)};
  const auto refusal = kel::LimitRefusal(reader.Header().Width, reader.Header().Height,
                                         std::uint64_t{rect.Width()} * rect.Height() * kRegionBytesPerPixel,
                                         kel::UsableMemory());
  kel::TDib image = refusal ? nullptr : ChannelBuffer(rect.Width(), rect.Height());
  if (image && !reader.Decode(rect, kel::GreySink(image.get()), kel::DecodeThreads())) image.reset();
  FLog.LogEvent(name + (image ? " channel, loaded original" : " channel, failed to load original"));
  if (!image) LogFailure(path, name + " channel: " + DecodeFailure(refusal, reader.Error()));
  FView.KeepResponsive();

  // A file that fails to decode is treated as one that failed to load.
  if (!image) CropToRegion(image, crop, [this](const std::string& text) { FView.ShowMessage(text); });
  else if (decision.Kind == TCropDecision::Refused) FView.ShowMessage(CropRefusedMessage(crop, width, height));
  if (image && channel == kRedChannel) FRun.origin = OriginOf(decision);
  FLog.LogEvent(name + (image ? " DIB cropped" : " failed to crop DIB"));
  FView.KeepResponsive();
  return image;
}

// A channel image of that size: the previous channel's when it measures the
// same (its memory is already mapped), else a new one.
kel::TDib TOrbicastProcessor::ChannelBuffer(std::uint32_t width, std::uint32_t height) {
  kel::TDib buffer = std::move(FSpareChannel);
  if (buffer && FreeImage_GetWidth(buffer.get()) == width && FreeImage_GetHeight(buffer.get()) == height)
    return buffer;
  buffer.reset();
  return kel::AllocateZeroedBitmap(FIT_UINT16, width, height, 16);
}

void TOrbicastProcessor::KeepForNextChannel(kel::TDib channelImage) {
  if (channelImage && FreeImage_GetImageType(channelImage.get()) == FIT_UINT16) FSpareChannel = std::move(channelImage);
}

// The image's 16-bit RGB form and its channel, logged as they are made. A grey
// 16-bit image is its own channel (its RGB form repeats the sample three
// times), so it is taken as it is, sparing two full-size copies.
kel::TDib TOrbicastProcessor::ExtractChannel(kel::TDib image, int channel, const std::string& path) {
  const std::string name = ChannelName(channel);
  const bool grey16 = image && FreeImage_GetImageType(image.get()) == FIT_UINT16;
  const bool loaded = image != nullptr;
  kel::TDib converted = grey16 ? std::move(image) : kel::TDib(FreeImage_ConvertToType(image.get(), FIT_RGB16, TRUE));
  image.reset();
  if (converted) FLog.LogEvent(name + " DIB converted to RGB16");
  else if (loaded) LogFailure(path, name + " failed to convert DIB to RGB16");
  else FLog.LogEvent(name + " failed to convert DIB to RGB16");  // the load failure told why
  FView.KeepResponsive();

  kel::TDib extracted = grey16 ? std::move(converted)
                               : kel::TDib(converted ? FreeImage_GetChannel(converted.get(),
                                                                             static_cast<FREE_IMAGE_COLOR_CHANNEL>(channel))
                                                     : nullptr);
  if (extracted) FLog.LogEvent(name + " channel extracted");
  else if (converted) LogFailure(path, name + " failed to extract channel");
  else FLog.LogEvent(name + " failed to extract channel");
  FView.KeepResponsive();
  return extracted;
}

// Bands of one set must measure the same after cropping: green or blue of
// another size than the red picture would be drawn misaligned or read beyond
// their rows, so such a channel is refused and the set fails.
bool TOrbicastProcessor::FitsThePicture(const kel::TDib& channelImage, int channel, const std::string& path) {
  // Without the red channel there is no picture to fit: the red band's failure was told.
  if (!channelImage || channel == kRedChannel || (FRun.channelsDone & 1u) == 0) return true;
  const auto width = static_cast<std::int32_t>(FreeImage_GetWidth(channelImage.get()));
  const auto height = static_cast<std::int32_t>(FreeImage_GetHeight(channelImage.get()));
  if (width == FBitmap.Width && height == FBitmap.Height) return true;
  LogFailure(path, std::string(ChannelName(channel)) + " channel measures " + std::to_string(width) + " x " +
                       std::to_string(height) + ", the red channel " + std::to_string(FBitmap.Width) + " x " +
                       std::to_string(FBitmap.Height) + ": not used");
  return false;
}

// Logs nothing when all goes well; a failure logs its stage and reason.
void TOrbicastProcessor::LoadSinglePicture(const std::string& path, FREE_IMAGE_FORMAT format) {
  std::string why;
  kel::TDib image = kel::LoadImageWithinLimits(format, path, why);
  if (!image) LogFailure(path, "Picture, failed to load original: " + why);
  FView.KeepResponsive();
  FRun.origin = CropToRegion(image, FRun.crop, [this](const std::string& text) { FView.ShowMessage(text); });
  FView.KeepResponsive();
  kel::TDib converted(image ? FreeImage_ConvertToType(image.get(), FIT_RGB16, TRUE) : nullptr);
  if (image && !converted) LogFailure(path, "Picture, failed to convert DIB to RGB16");
  image.reset();
  FView.KeepResponsive();
  kel::TDib* channelSlots[] = {nullptr, &FrDIB, &FgDIB, &FbDIB};
  for (int channel = kRedChannel; channel <= kBlueChannel; ++channel) {
    channelSlots[channel]->reset(
        converted ? FreeImage_GetChannel(converted.get(), static_cast<FREE_IMAGE_COLOR_CHANNEL>(channel)) : nullptr);
    if (*channelSlots[channel]) FRun.channelsDone |= 1u << (channel - 1);
    else if (converted)
      LogFailure(path, std::string("Picture, failed to extract ") + ChannelName(channel) + " channel");
    FView.KeepResponsive();
  }
  converted.reset();
  PrepareDisplay(0);
  FrDIB.reset();
  FgDIB.reset();
  FbDIB.reset();
}

}  // namespace orbicast
