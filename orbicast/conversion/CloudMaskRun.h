// One run's cloud mask: found when the run starts (beside loose band files,
// or as a product's metadata names it), matched to the bands by size, read
// whole; then each channel's limits from the pixels that the mask calls
// clear, under the picture as cropped, and the line that says what was done.
// A run without a mask, or with the setting off, stretches exactly as
// before and says nothing.
#pragma once

#include "conversion/ChannelStretch.h"
#include "settings/ConversionSettings.h"
#include "conversion/CropToRegion.h"
#include "bands/BandSets.h"
#include "masks/CloudMask.h"

#include <FreeImage.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbicast {

class TCloudMaskRun {
 public:
  using TReport = std::function<void(const std::string&)>;

  // Starts the run of a JPEG 2000 band set (a set without names: no mask).
  // `log` hears what was found, `warn` why a mask that was found is not
  // used: its size does not match the bands' or it cannot be read. The best
  // mask found is the one tried (see bands/CloudMaskNames.h).
  void Start(const kel::TBandSet& set, bool leaveCloudsOut, const TReport& log, const TReport& warn);

  // Whether the run's limits leave clouds out.
  bool HasMask() const { return FMask.has_value(); }

  // The channel's limits and table as ChannelImageStretch's BuildChannelLut
  // makes them, but counting only the pixels that the mask keeps when the
  // run has one; `origin` is where the picture starts in the band and how
  // many band pixels its pixels span.
  // `counted`: the image's samples counted already, the kept ones with the
  // mask that MaskToCount gave for this origin.
  void BuildChannelLut(int channel, FIBITMAP* image, const TCropOrigin& origin, const TConversionSettings& settings,
                       TChannelLimits& limits, TLut16to8& lut, const std::function<void()>& beep,
                       const TChannelCounts* counted = nullptr);

  // The counts of the samples that a measure of several pictures pools:
  // those the mask keeps when the run has one that covers the picture, else
  // every one; cell 0 (no data) not counted. Empty for an image that is not
  // of 16-bit samples.
  kel::THistogramCells CountsToPool(FIBITMAP* image, const TCropOrigin& origin);

  // The mask under a width x height picture at `origin` on the band's own
  // grid, for counting its kept samples as they decode; none without a mask
  // or when it does not cover the picture (the limits then count every sample).
  std::optional<kel::TMaskOnPicture> MaskToCount(const TCropOrigin& origin, std::int32_t width,
                                                 std::int32_t height) const;

  // After the limits line of drawing mode `mode`: once the set's last
  // channel is built, the lines that say how the mask was used ("Clouds left
  // out of the limits: 70 % of the picture (NAME)", or why the plain limits
  // were used and, for too few clear samples, what they are), and the mask
  // is released. Nothing before, or without a mask.
  std::vector<std::string> LinesAfterLimits(int mode);

 private:
  enum class TOutcome { NotBuilt, MaskUsed, TooFewClearPixels, TooFewClearSamples };

  std::optional<kel::TCloudMask> ReadMask(const std::string& path, const std::string& band, const TReport& log,
                                          const TReport& warn);
  std::string PlainLimitsUsed(const std::vector<int>& channels) const;
  kel::TMaskOnPicture MaskUnder(const TCropOrigin& origin, std::int32_t width, std::int32_t height);
  TOutcome BuildMasked(FIBITMAP* image, const TCropOrigin& origin, const TConversionSettings& settings,
                       TChannelLimits& limits, TLut16to8& lut, const std::function<void()>& beep,
                       const TChannelCounts* counted);

  std::optional<kel::TCloudMask> FMask;
  std::optional<kel::TCloudMask> FLaid;  // the mask on the grid of a picture averaged down
  int FFactor = 1;
  // What the mask says of the picture's pixels, counted with the first channel.
  std::optional<kel::TCloudCounts> FCounts;
  std::array<TOutcome, 4> FOutcomes{};  // by channel number
  std::array<TChannelLimits, 4> FLimits{};
};

}  // namespace orbicast
