/*
 * Chooses between decoding a band with a TBandReader and taking its samples from an image
 * FreeImage loaded, and does the work of either way. The format, as InputFormatOf finds it, lets
 * OpensAsGreyBand decide; when it accepts, the same reader is left open for BandDecodeRefusal and
 * DecodeBand, which rely on its header. GreyChannelOf serves the other way. Failures come back as
 * a text or a step, while a cancel leaves as an exception.
 */
#include "jobs/BandDecoding.h"

#include "bands/BandSets.h"
#include "core/ParallelRows.h"
#include "core/Paths.h"
#include "image/FreeImageInput.h"
#include "image/ImageLimits.h"

namespace kel {

bool OpensAsGreyBand(TBandReader& reader, const std::string& path, FREE_IMAGE_FORMAT format) {
  if (format == FIF_JP2) return reader.OpenJpeg2000(path) && reader.Header().GreySixteen;
  return format == FIF_TIFF && IsSentinel2TiffBand(path) && reader.OpenGeoTiff(path) && reader.Header().GreySixteen;
}

FREE_IMAGE_FORMAT BandFormatOf(const std::string& path) {
  // A query or fragment would hide the ending: "B04.TIF?sig=1" is cut to "B04.TIF" and compared as
  // "b04.tif".
  const std::string name = LowerAscii(FileNameOf(path.substr(0, path.find_first_of("?#"))));
  const auto endsWith = [&name](const std::string& tail) {
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith(".jp2")) return FIF_JP2;
  if (endsWith(".tif") || endsWith(".tiff")) return FIF_TIFF;
  return FIF_UNKNOWN;
}

FREE_IMAGE_FORMAT InputFormatOf(const std::string& path) {
  if (!NamesUrl(path)) return FreeImage_GetFileType(path.c_str(), 0);
  // A telling name spares a read over the network.
  const FREE_IMAGE_FORMAT byName = BandFormatOf(path);
  return byName != FIF_UNKNOWN ? byName : FileTypeOf(path);
}

std::optional<std::string> BandDecodeRefusal(const TBandReader& reader, const TJp2Rect& rect,
                                             std::uint64_t bytesPerPixel) {
  // The width is widened first so that the whole product is 64-bit: 10980 x 10980 pixels at 40
  // bytes make 4,822,416,000, more than 32 bits hold.
  const auto refusal = LimitRefusal(reader.Header().Width, reader.Header().Height,
                                    std::uint64_t{rect.Width()} * rect.Height() * bytesPerPixel, UsableMemory());
  if (!refusal) return std::nullopt;
  return "refused: " + *refusal;
}

std::optional<std::string> DecodeBand(TBandReader& reader, const TJp2Rect& rect, const TSampleSink& sink,
                                      const TWorkMeter& meter) {
  return DecodeBand(reader, rect, sink, meter, {});
}

std::optional<std::string> DecodeBand(TBandReader& reader, const TJp2Rect& rect, const TSampleSink& sink,
                                      const TWorkMeter& meter, const TJp2Decoding& tiles) {
  if (reader.Decode(rect, sink, TJp2Decoding{CoreCount(), 0, meter, tiles.TileDone, tiles.TileReady}))
    return std::nullopt;
  return OneLine(reader.Error());
}

TGreyChannel GreyChannelOf(TDib loaded, int channel) {
  if (loaded && FreeImage_GetImageType(loaded.get()) == FIT_UINT16) return {std::move(loaded)};
  // A null image, from a load that failed, ends as NotConverted too.
  const TDib converted(loaded ? FreeImage_ConvertToType(loaded.get(), FIT_RGB16, TRUE) : nullptr);
  // Freed before the extraction, so that at most two of the three images are in memory together.
  loaded.reset();
  if (!converted) return {nullptr, TGreyChannel::NotConverted};
  TDib extracted(FreeImage_GetChannel(converted.get(), static_cast<FREE_IMAGE_COLOR_CHANNEL>(channel)));
  if (!extracted) return {nullptr, TGreyChannel::NotExtracted};
  return {std::move(extracted)};
}

}  // namespace kel
