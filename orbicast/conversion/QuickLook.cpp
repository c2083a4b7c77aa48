/*
 * Makes small channel images whose longer side is at most the run's MaxSize. A band that opens as
 * a grey band is decoded at a reduced resolution, only where the crop needs it, and then averaged
 * down to the final size; another file is loaded whole and averaged from there. QuickLookGridOf
 * settles the geometry for both ways. The run's Origin records the crop's corner and the step,
 * from which PlacedGeoreference places the small picture on the ground.
 */
#include "conversion/QuickLook.h"

#include "conversion/ChannelImageStretch.h"
#include "conversion/Channels.h"
#include "conversion/CropToRegion.h"
#include "core/ParallelRows.h"
#include "image/ImageLimits.h"
#include "jobs/BandDecoding.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace orbicast {
namespace {

// What OpenJPEG holds of a region (32-bit samples) beside the decoded 16-bit samples.
constexpr std::uint64_t kRegionBytesPerPixel = 4 + 2;

std::string SizeText(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// `source` (its top row first, on the grid `grid.From`) averaged onto a new
// channel image of the quick look's size; none when there is no memory for it.
kel::TDib AverageInto(const TSampleRows& source, const TQuickLookGrid& grid) {
  kel::TDib image = kel::AllocateZeroedBitmap(FIT_UINT16, static_cast<unsigned>(grid.Width),
                                              static_cast<unsigned>(grid.Height), 16);
  if (image)
    AverageOnto(source, grid.From, kel::GreySink(image.get()), grid.Width, grid.Height, grid.To, grid.Area,
                kel::CoreCount());
  return image;
}

// A channel read whole at full size (and cropped), averaged down; the step it
// was averaged down by in `step`. A channel that failed to load, or is of
// another kind than 16-bit samples (the stretch beeps for it as ever), is
// left as it is.
kel::TDib AveragedDown(TConversionRun& run, kel::TDib full, int channel, const std::string& path, double& step) {
  TSampleRows rows;
  step = 1;
  // The rows point into the full image, which therefore has to stay alive until the averaging is
  // done.
  if (!full || ChannelImageRows(full.get(), rows) != TChannelImageState::Ready) return full;
  const auto width = static_cast<std::uint32_t>(rows.Width), height = static_cast<std::uint32_t>(rows.Height);
  // One resolution level leaves Reduce at 0, so the grid describes the loaded samples themselves,
  // without halvings.
  const TQuickLookGrid grid = QuickLookGridOf({0, 0, width, height}, width, height, 1, run.Options.MaxSize);
  if (grid.Step == 1) return full;
  kel::TDib image = AverageInto(rows, grid);
  const std::string name = ChannelName(channel);
  // The full image is not handed back in its place: the channel counts as failed, and step stays
  // 1.
  if (!image) {
    run.LogFailure(path, name + " channel: no memory for the quick look");
    return image;
  }
  step = grid.Step;
  run.Log.LogEvent(name + " channel averaged down to " + SizeText(grid.Width, grid.Height));
  return image;
}

// The band's crop (its reduced level's region only) decoded and averaged
// down, with the log lines and crop message of a full run's decode.
kel::TDib DecodeQuickLook(TConversionRun& run, kel::TBandReader& reader, int channel, const std::string& path,
                          const kel::TWorkMeter& meter) {
  const std::string name = ChannelName(channel);
  const kel::TJp2Header& header = reader.Header();
  const TCropDecision decision =
      DecideCrop(run.Crop, static_cast<std::int32_t>(header.Width), static_cast<std::int32_t>(header.Height));
  // The whole band stands unless the decision is a rectangle, so a refused crop still gives a
  // picture; its message is told only once the decode has succeeded.
  kel::TJp2Rect crop{0, 0, header.Width, header.Height};
  if (decision.Kind == TCropDecision::Rectangle)
    crop = {static_cast<std::uint32_t>(decision.Left), static_cast<std::uint32_t>(decision.Top),
            static_cast<std::uint32_t>(decision.Right), static_cast<std::uint32_t>(decision.Bottom)};
  const TQuickLookGrid grid = QuickLookGridOf(crop, header.Width, header.Height, header.Levels, run.Options.MaxSize);
  const kel::TJp2Rect reduced = kel::ReducedRect(grid.Decoded, grid.Reduce);
  // Asked before the sample buffer is allocated, so a region that is refused costs no memory.
  std::optional<std::string> failure = kel::BandDecodeRefusal(reader, reduced, kRegionBytesPerPixel);
  std::vector<std::uint16_t> samples;
  if (!failure) {
    samples.resize(std::size_t{reduced.Width()} * reduced.Height());
    const kel::TSampleSink sink{reinterpret_cast<std::uint8_t*>(samples.data()),
                                static_cast<std::ptrdiff_t>(reduced.Width()) * 2, 2};
    // The region is given in full-size pixels, while the sink has the reduced size: the buffer
    // must match ReducedRect for the same region and reduction.
    if (!reader.Decode(grid.Decoded, sink, kel::TJp2Decoding{kel::CoreCount(), grid.Reduce, meter}))
      failure = kel::OneLine(reader.Error());
  }
  kel::TDib image;
  if (!failure) {
    image = AverageInto(PackedRows(samples.data(), static_cast<std::int32_t>(reduced.Width()),
                                   static_cast<std::int32_t>(reduced.Height())),
                        grid);
    if (!image) failure = "no memory for the channel image";
  }
  if (failure) {
    run.LogFailure(path, name + " channel: " + *failure);
    return image;
  }
  run.Log.LogEvent(name + " channel, decoded at 1/" + std::to_string(1u << grid.Reduce) +
                   " size and averaged down to " + SizeText(grid.Width, grid.Height));
  if (decision.Kind == TCropDecision::Refused)
    run.Tell(kel::TNotice::Message,
             CropRefusedMessage(run.Crop, static_cast<std::int32_t>(header.Width),
                                static_cast<std::int32_t>(header.Height)));
  // Only the red channel sets the origin. Its last value is the size of a decoded pixel in band
  // pixels, 8 after three halvings, or 0 when nothing was halved.
  if (channel == kRedChannel)
    run.Origin = {static_cast<std::int32_t>(crop.Left), static_cast<std::int32_t>(crop.Top), grid.Step,
                  grid.Reduce > 0 ? grid.From.Step : 0.0};
  return image;
}

}  // namespace

// Puts the size before the extension: "map.jpg" at 1024 becomes "map-1024px.jpg". The extension is
// matched in lower case only; after another ending the token goes last. A size of 0 or less leaves
// the name alone.
std::string QuickLookName(const std::string& outputName, int maxSize) {
  if (maxSize <= 0 || outputName.empty()) return outputName;
  const std::string token = "-" + std::to_string(maxSize) + "px";
  const std::string extension = ".jpg";
  const bool hasExtension = outputName.size() >= extension.size() &&
                            outputName.compare(outputName.size() - extension.size(), extension.size(), extension) == 0;
  if (!hasExtension) return outputName + token;
  return outputName.substr(0, outputName.size() - extension.size()) + token + extension;
}

// Halves only while the decoded longer side stays at least maxSize, so the averaging never has to
// enlarge. A crop of 10980 x 10980 with maxSize 1000 and 6 levels has Step 10.98 and gives 1000 x
// 1000 pixels. The longer side reaches 2000, 4000 and 8000 but not 16000, so Reduce is 3 and about
// 1373 pixels a side are decoded.
TQuickLookGrid QuickLookGridOf(const kel::TJp2Rect& crop, std::uint32_t width, std::uint32_t height,
                               std::uint32_t levels, int maxSize) {
  TQuickLookGrid grid;
  const std::uint64_t longer = std::max(crop.Width(), crop.Height());
  const std::uint64_t size = static_cast<std::uint64_t>(std::max(1, maxSize));
  // Never below 1, so a crop that is already small enough keeps its size.
  grid.Step = longer > size ? static_cast<double>(longer) / static_cast<double>(size) : 1.0;
  // A narrow crop keeps at least one pixel: 10000 x 3 at size 1000 has step 10, and 0.3 would
  // round to 0.
  grid.Width = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(crop.Width() / grid.Step)));
  grid.Height = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(crop.Height() / grid.Step)));
  while (grid.Reduce + 1 < levels && grid.Reduce + 1 < 32 && longer >= (size << (grid.Reduce + 1))) ++grid.Reduce;
  const std::uint32_t s = 1u << grid.Reduce;
  const auto outwards = [s](std::uint32_t edge, std::uint32_t limit) {
    // Rounded up in 64 bits, as the sum could overflow 32. With s = 8 an edge at 1005 goes to
    // 1008, unless the band ends before that.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, (std::uint64_t{edge} + s - 1) / s * s));
  };
  // Left and top round down, 1003 to 1000 for s = 8, so the region starts on a whole reduced pixel
  // and From is exact.
  grid.Decoded = {crop.Left / s * s, crop.Top / s * s, outwards(crop.Right, width), outwards(crop.Bottom, height)};
  grid.From = {static_cast<double>(grid.Decoded.Left), static_cast<double>(grid.Decoded.Top), static_cast<double>(s)};
  grid.To = {static_cast<double>(crop.Left), static_cast<double>(crop.Top), grid.Step};
  // The exact crop, not the widened region: ground added by the rounding gets no weight in the
  // averages.
  grid.Area = {static_cast<double>(crop.Left), static_cast<double>(crop.Top), static_cast<double>(crop.Right),
               static_cast<double>(crop.Bottom)};
  return grid;
}

kel::TDib LoadQuickLookChannel(TConversionRun& run, TChannelLoader& loader, const std::string& path,
                               FREE_IMAGE_FORMAT format, int channel, const kel::TWorkMeter& meter) {
  kel::TBandReader reader;
  // The loader is the way for files that cannot be decoded by region here; it does its own
  // cropping, so only the step is left to set.
  if (!kel::OpensAsGreyBand(reader, path, format)) {
    double step = 1;
    kel::TDib image = AveragedDown(run, loader.LoadChannel(path, format, channel, meter), channel, path, step);
    if (channel == kRedChannel) run.Origin.Step = step;
    return image;
  }
  kel::TDib image = DecodeQuickLook(run, reader, channel, path, meter);
  // Reached whether or not the decode gave an image.
  meter.Done(1);
  return image;
}

void AverageDownChannels(TConversionRun& run, std::array<kel::TDib, 3>& channels) {
  double step = 1;
  for (int channel = kRedChannel; channel <= kBlueChannel; ++channel)
    channels[channel - 1] = AveragedDown(run, std::move(channels[channel - 1]), channel, run.Path, step);
  // Each call sets step anew, so the value kept is that of the last channel, blue.
  run.Origin.Step = step;
}

kel::TGeoreference PlacedGeoreference(const kel::TGeoreference& whole, const TCropOrigin& origin) {
  // The crop comes first, because its offsets count full-size pixels. Only then do the per-pixel
  // terms grow: 10 units a pixel at step 10.98 become 109.8. Entries 0 and 3, the corner's
  // position, are not scaled.
  kel::TGeoreference placed = kel::CroppedGeoreference(whole, origin.Left, origin.Top);
  for (const int i : {1, 2, 4, 5}) placed.Transform[static_cast<std::size_t>(i)] *= origin.Step;
  return placed;
}

}  // namespace orbicast
