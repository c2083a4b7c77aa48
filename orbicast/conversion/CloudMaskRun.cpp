/*
 * Finds and reads the cloud mask of a band set, then builds each channel's limits from the pixels
 * it keeps, falling back to all samples where the mask cannot serve. Start clears the last run's
 * state; BuildChannelLut then records an outcome and limits per channel, and LinesAfterLimits
 * turns these into report lines and releases the mask. The laid-down mask and the pixel counts are
 * made with the first channel that needs them and reused, so the channels of a run must share size
 * and origin.
 */
#include "conversion/CloudMaskRun.h"

#include "conversion/ChannelImageStretch.h"
#include "conversion/Channels.h"
#include "conversion/MaskedLimits.h"
#include "archive/InputBytes.h"
#include "bands/BandSets.h"
#include "bands/CloudMaskNames.h"
#include "core/ParallelRows.h"
#include "core/Paths.h"
#include "core/Rounding.h"
#include "geo/GdalBand.h"
#include "image/Jp2WholeImage.h"
#include "masks/CloudMaskReader.h"

namespace orbicast {
namespace {

const char* const kNotLeftOut = "Clouds not left out of the limits";

// A readable file, or a name that is there but no file (a link to nothing,
// a named pipe, a folder): trying it tells why it is not used.
bool Present(const std::string& path) { return kel::InputExists(path) || kel::MaskFileProblem(path); }

// The full-image size of a band, from its header; none when it cannot be
// read (loading the band tells why).
bool BandSize(const std::string& band, std::uint32_t& width, std::uint32_t& height) {
  if (kel::IsSentinel2TiffBand(band)) {
    kel::TGdalBand tiff;
    if (!tiff.Open(band)) return false;
    width = tiff.Header().Width;
    height = tiff.Header().Height;
    return true;
  }
  kel::TJp2WholeImage image;
  if (!image.Open(band)) return false;
  width = image.Layout().Width;
  height = image.Layout().Height;
  return true;
}

// "red", "red and blue", "red, green and blue".
std::string ChannelList(const std::vector<int>& channels) {
  std::string list;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // Of three names the second gets a comma and the third "and"; of two, the second is already
    // the last.
    if (i > 0) list += i + 1 == channels.size() ? " and " : ", ";
    list += kel::LowerAscii(ChannelName(channels[i]));
  }
  return list;
}

}  // namespace

// "the limits of all samples, without the mask, were used: B: 452-12651",
// telling the full range for what as good as has no limits.
std::string TCloudMaskRun::PlainLimitsUsed(const std::vector<int>& channels) const {
  std::string text = "the limits of all samples, without the mask, were used:";
  bool fullRange = true;
  for (const int channel : channels) {
    const TChannelLimits& limits = FLimits[static_cast<std::size_t>(channel)];
    // Takes the name's first letter, so the list may hold only the numbers 1 to 3.
    text += (channel == channels.front() ? " " : "   ") + std::string(1, ChannelName(channel)[0]) + ": " +
            std::to_string(limits.Min) + "-" + std::to_string(limits.Max);
    // One channel with narrower limits is enough to drop the full-range remark for the whole list.
    fullRange = fullRange && limits.Min == 0 && limits.Max == kHistogramCells - 1;
  }
  return fullRange ? text + ", the full range: too few samples for limits even so" : text;
}

void TCloudMaskRun::Start(const kel::TBandSet& set, bool leaveCloudsOut, const TReport& log, const TReport& warn) {
  // Cleared before the early return, so a run without a mask cannot use the previous one's.
  // FLimits may keep old values: an entry is read only after this run has set that channel's
  // outcome.
  FMask.reset();
  FLaid.reset();
  FCounts.reset();
  FOutcomes.fill(TOutcome::NotBuilt);
  if (!leaveCloudsOut || set.Red.empty()) return;
  // A list that the set brings along replaces the search beside the red band even when it is
  // empty, which then means no mask.
  const std::vector<std::string> masks = set.CloudMasks ? *set.CloudMasks : kel::CloudMasksBeside(set.Red, Present);
  if (!masks.empty()) FMask = ReadMask(masks.front(), set.Red, log, warn);
}

std::optional<kel::TCloudMask> TCloudMaskRun::ReadMask(const std::string& path, const std::string& band,
                                                       const TReport& log, const TReport& warn) {
  std::uint32_t width = 0, height = 0;
  if (!BandSize(band, width, height)) return std::nullopt;
  kel::TCloudMaskReader reader;
  if (!reader.Open(path)) {
    warn("Cloud mask not used: " + reader.Error());
    return std::nullopt;
  }
  // Sizes are compared before the pixels are read, so a mask that does not fit costs no full read.
  // A factor of 2 means that one mask pixel stands for 2 x 2 band pixels.
  const std::optional<int> factor = kel::MaskFactor(width, height, reader.Width(), reader.Height());
  if (!factor) {
    warn("Cloud mask not used: " + kel::MaskMismatch(width, height, kel::FileNameOf(path), reader.Width(),
                                                      reader.Height()));
    return std::nullopt;
  }
  log("Reading cloud mask: " + path);
  std::optional<kel::TCloudMask> mask = reader.Read(kel::CoreCount());
  if (!mask) {
    warn("Cloud mask not used: " + reader.Error());
    return std::nullopt;
  }
  log("Cloud mask read, a pixel of it for " + std::to_string(*factor) + " x " + std::to_string(*factor) +
      " band pixels");
  // Set only together with a mask that was read; without one the factor is not used.
  FFactor = *factor;
  return mask;
}

void TCloudMaskRun::BuildChannelLut(int channel, FIBITMAP* image, const TCropOrigin& origin,
                                    const TConversionSettings& settings, TChannelLimits& limits, TLut16to8& lut,
                                    const std::function<void()>& beep, const TChannelCounts* counted) {
  if (!FMask) {
    // The qualifier is needed because the member function of the same name hides the free ones.
    orbicast::BuildChannelLut(image, settings, limits, lut, beep, counted ? &counted->All : nullptr);
    return;
  }
  const TOutcome outcome = BuildMasked(image, origin, settings, limits, lut, beep, counted);
  // Any other number still gets its limits and table, but leaves no record for the report.
  if (channel >= kRedChannel && channel <= kBlueChannel) {
    FOutcomes[static_cast<std::size_t>(channel)] = outcome;
    FLimits[static_cast<std::size_t>(channel)] = limits;
  }
}

kel::THistogramCells TCloudMaskRun::CountsToPool(FIBITMAP* image, const TCropOrigin& origin) {
  TSampleRows rows;
  // The result here has no cells at all, unlike the 65536 zero cells of a picture without data.
  if (ChannelImageRows(image, rows) != TChannelImageState::Ready) return {};
  CheckCountable(rows);
  kel::THistogramCells cells(kHistogramCells, 0);
  if (FMask) {
    const kel::TMaskOnPicture mask = MaskUnder(origin, rows.Width, rows.Height);
    // A mask that does not cover the picture falls through to counting every sample.
    if (mask.Covers(rows.Width, rows.Height)) {
      CountKeptSamples(rows, mask, cells);
      return cells;
    }
  }
  CountSamples(rows, cells.data());
  cells[0] = 0;
  return cells;
}

std::optional<kel::TMaskOnPicture> TCloudMaskRun::MaskToCount(const TCropOrigin& origin, std::int32_t width,
                                                              std::int32_t height) const {
  // An averaged-down picture needs the mask laid onto its own grid first, which MaskUnder does, so
  // its kept samples are not counted ahead.
  if (!FMask || origin.Step != 1) return std::nullopt;
  // The same placing as MaskUnder uses for step 1, so counts made ahead agree with those that
  // BuildMasked would make.
  kel::TMaskOnPicture mask(*FMask, FFactor, 1, origin.Left, origin.Top);
  if (!mask.Covers(width, height)) return std::nullopt;
  return mask;
}

TCloudMaskRun::TOutcome TCloudMaskRun::BuildMasked(FIBITMAP* image, const TCropOrigin& origin,
                                                   const TConversionSettings& settings, TChannelLimits& limits,
                                                   TLut16to8& lut, const std::function<void()>& beep,
                                                   const TChannelCounts* counted) {
  const kel::THistogramCells* all = counted ? &counted->All : nullptr;
  TSampleRows rows;
  const bool ready = ChannelImageRows(image, rows) == TChannelImageState::Ready;
  const std::optional<kel::TMaskOnPicture> mask =
      ready ? std::optional(MaskUnder(origin, rows.Width, rows.Height)) : std::nullopt;
  // NotBuilt keeps this channel out of the report, though it does get the limits of all samples.
  if (!mask || !mask->Covers(rows.Width, rows.Height)) {
    orbicast::BuildChannelLut(image, settings, limits, lut, beep, all);
    return TOutcome::NotBuilt;
  }
  // Depends on the mask and the picture's size, not on the samples, so one count serves all three
  // channels.
  if (!FCounts) FCounts = kel::CountStates(*mask, rows.Width, rows.Height);
  // Judged for the whole picture before any channel's samples are looked at; the limits then come
  // from every sample.
  if (FCounts->TooLittleClear()) {
    orbicast::BuildChannelLut(rows, all, settings, limits, lut);
    return TOutcome::TooFewClearPixels;
  }
  TMaskedOutcome outcome = BuildMaskedChannelLut(rows, *mask, settings, limits, lut, counted);
  // Too little clear ground away from clouds and no-data on a grid laid
  // down: the clear pixels under the centres, fringes too.
  if (outcome == TMaskedOutcome::TooFewClearSamples && origin.Step != 1)
    outcome = BuildMaskedChannelLut(rows, mask->KeepingFringe(), settings, limits, lut, counted);
  // Success at either attempt counts as the mask being used; only a picture with a step other than
  // 1 gets the second one.
  return outcome == TMaskedOutcome::MaskUsed ? TOutcome::MaskUsed : TOutcome::TooFewClearSamples;
}

// A picture on the band's own grid (perhaps cropped) takes the mask as it
// is; one averaged down takes it laid onto its grid, once for all channels.
kel::TMaskOnPicture TCloudMaskRun::MaskUnder(const TCropOrigin& origin, std::int32_t width, std::int32_t height) {
  if (origin.Step == 1) return kel::TMaskOnPicture(*FMask, FFactor, 1, origin.Left, origin.Top);
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  // Laid down anew only when there is none yet or the size differs; the origin is not compared.
  if (!FLaid || FLaid->Width() != w || FLaid->Height() != h)
    FLaid = kel::MaskOnGrid(*FMask, FFactor, origin.Left, origin.Top, origin.Step, w, h, origin.Reach);
  // Factor 1 and no offset, because crop and step already went into the laid-down mask.
  return kel::TMaskOnPicture(*FLaid, 1);
}

std::vector<std::string> TCloudMaskRun::LinesAfterLimits(int mode) {
  // Blue is loaded last, so by then each channel's outcome is in. Every other mode, 0 included,
  // returns here and leaves the mask in place.
  if (!FMask || mode != kBlueChannel) return {};
  // Copied into the text now, as the mask is released before the lines are written.
  const std::string name = " (" + FMask->Name() + ")";
  std::vector<int> used, tooFew;
  bool tooFewPixels = false;
  for (int channel = kRedChannel; channel <= kBlueChannel; ++channel) {
    const TOutcome outcome = FOutcomes[static_cast<std::size_t>(channel)];
    if (outcome == TOutcome::MaskUsed) used.push_back(channel);
    if (outcome == TOutcome::TooFewClearSamples) tooFew.push_back(channel);
    tooFewPixels = tooFewPixels || outcome == TOutcome::TooFewClearPixels;
  }
  // From here HasMask is false and a second call gives no lines; FCounts stays, since the share
  // below is worked out from it.
  FMask.reset();
  FLaid.reset();
  std::vector<std::string> lines;
  if (tooFewPixels) lines.push_back(std::string(kNotLeftOut) + ": fewer than 1 % of the picture is clear" + name);
  if (!used.empty()) {
    // FCounts is set whenever a channel used the mask, as BuildMasked counts before it can report
    // that. 1 pixel left out of 40 classified is 2.5 and reads as 2 %.
    const std::int64_t share = kel::RoundHalfToEven(100.0 * static_cast<double>(FCounts->LeftOut) /
                                                    static_cast<double>(FCounts->Classified()));
    lines.push_back("Clouds left out of the limits: " + std::to_string(share) + " % of the picture" + name);
  }
  // Channels are named only when others did use the mask, as in "of the red and blue channels";
  // when none did, the sentence speaks of the limits as a whole.
  if (!tooFew.empty())
    lines.push_back(std::string(kNotLeftOut) + (used.empty() ? "" : " of the " + ChannelList(tooFew) + " channel" +
                                                                       (tooFew.size() > 1 ? "s" : "")) +
                    ": too few clear samples; " + PlainLimitsUsed(tooFew) + name);
  return lines;
}

}  // namespace orbicast
