#include "Merge.h"

#include "core/NumberFormat.h"
#include "core/Paths.h"
#include "core/kelUtils.h"
#include "geo/GeoTiffKeys.h"
#include "image/ImageFile.h"
#include "image/ImageLimits.h"
#include "core/ParallelRows.h"
#include "image/Jp2RowStream.h"
#include "image/ParallelWriters.h"
#include "jobs/BandDecoding.h"
#include "jobs/FirstReason.h"
#include "jobs/InputPlans.h"
#include "jobs/OutputSaving.h"
#include "products/Products.h"

#include <FreeImage.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace trimerge {
namespace {

constexpr int kRed = 1, kGreen = 2, kBlue = 3;
constexpr unsigned kAllBands = 0b111;
// The share of a run that each band's decoding takes; writing takes the rest.
constexpr double kBandShare = 0.28;

const char* BandName(int band) {
  static const char* const names[] = {"", "red", "green", "blue"};
  return names[band];
}

unsigned BandBit(int band) { return 1u << (band - 1); }

void Say(kel::TJobProgress& progress, const std::string& text, kel::TStatusLine line = kel::TStatusLine::Main) {
  progress.Stage({line, text});
}

void Tell(kel::TJobProgress& progress, kel::TNotice::TKind kind, const std::string& text = {}) {
  progress.Notice({kind, text});
}

// A modal message after the reason a console prints under it.
void TellWhy(kel::TJobProgress& progress, const std::string& message, const std::string& reason) {
  Tell(progress, kel::TNotice::Reason, reason);
  Tell(progress, kel::TNotice::Message, message);
}

struct TTimes {
  kel::TDateTime start = 0, end = 0;
  double Seconds() const { return (end - start) * 86400.0; }
};

// One run of a set: the 48-bit image and which bands it holds.
class TMergeRun {
 public:
  explicit TMergeRun(kel::TJobProgress& progress) : FProgress(progress) {}

  void MergeBand(const std::string& name, FREE_IMAGE_FORMAT format, int band, const kel::TWorkMeter& meter);
  bool AllMerged() const { return FMerged == kAllBands; }
  FIBITMAP* Image() const { return FImage.get(); }

 private:
  void DecodeBand(kel::TJp2Reader& reader, const std::string& name, int band, const kel::TWorkMeter& meter);
  bool SameSize(unsigned width, unsigned height, int band);
  void StartImage(FIBITMAP* loaded);
  void CopyChannel(FIBITMAP* channel, int band, const kel::TWorkMeter& meter);

  kel::TJobProgress& FProgress;
  kel::TDib FImage;  // FIT_RGB16
  unsigned FMerged = 0;
};

void TMergeRun::MergeBand(const std::string& name, FREE_IMAGE_FORMAT format, int band, const kel::TWorkMeter& meter) {
  Say(FProgress, std::string("Processing ") + BandName(band));
  kel::TJp2Reader reader;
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
void TMergeRun::DecodeBand(kel::TJp2Reader& reader, const std::string& name, int band,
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

std::string TimingPiece(const char* label, const char* gap, const TTimes& times) {
  return std::string("\"") + label + "\"" + gap + kel::FormatFixed(times.Seconds(), 1);
}

struct TFormatChoice {
  TSaveFormat format;
  const char* ending;
  FREE_IMAGE_FORMAT fif;
  int flags;
  const char* doneCaption;
};

const TFormatChoice kPng{TSaveFormat::PNG, "48.png", FIF_PNG, PNG_Z_BEST_SPEED, "Production of 48-bit PNG  complete!"};
const TFormatChoice kTiff{TSaveFormat::TIFF, "48.tif", FIF_TIFF, TIFF_DEFLATE, "Production of 48-bit TIF  complete!"};

// How the output carries its map position: a TIFF in its own keys, a PNG
// in side files. A TIFF whose projection has no EPSG code carries none,
// which `warning` tells.
struct TMapPlacement {
  std::optional<kel::TGeoreference> sideFiles;
  kel::TMoreTiffTags tiffTags;
  std::string warning;
};

TMapPlacement PlacementOf(const TFormatChoice& choice, const std::optional<kel::TGeoreference>& georeference,
                          const std::string& output) {
  TMapPlacement placement;
  if (!georeference) return placement;
  if (choice.format == TSaveFormat::PNG) {
    placement.sideFiles = georeference;
  } else if (const auto refusal = kel::GeoTiffKeysRefusal(*georeference)) {
    placement.warning = kel::FileNameOf(output) + ": " + *refusal;
  } else {
    placement.tiffTags = [georeference](TIFF* tiff) { return kel::SetGeoTiffKeys(tiff, *georeference); };
  }
  return placement;
}

// Writes the picture in `choice` beside `output` and renames it into place,
// the TIFF with `tiffTags`.
using TPictureWrite = std::function<kel::TSaveResult(const TFormatChoice& choice, const std::string& output,
                                                     const kel::TMoreTiffTags& tiffTags, const kel::TWorkMeter& meter)>;

// Writes the picture in `choice` under the lock on the output name. With
// Saved, the outcome's problem may hold a warning about the map position.
kel::TSaveOutcome WriteOutput(const TFormatChoice& choice, const TPictureWrite& write, const std::string& output,
                              const std::optional<kel::TGeoreference>& georeference, const kel::TWorkMeter& meter) {
  const TMapPlacement placement = PlacementOf(choice, georeference, output);
  kel::TSaveOutcome outcome = kel::SaveOutput(
      output, placement.sideFiles, [&] { return write(choice, output, placement.tiffTags, meter); }, meter);
  if (outcome.Saved && outcome.Problem.empty()) outcome.Problem = placement.warning;
  return outcome;
}

// What a set is merged from and into.
struct TSetJob {
  const std::string& inputName;
  const kel::TInputPlan& plan;
  std::string folder;
  const TMergeOptions& options;
};

const TFormatChoice* ChoiceOf(TSaveFormat format) {
  return format == TSaveFormat::PNG ? &kPng : format == TSaveFormat::TIFF ? &kTiff : nullptr;
}

// What writing a set did: the outcome in the chosen format (none chosen:
// nothing written), and how long each format took.
struct TWritten {
  const TFormatChoice* choice = nullptr;
  kel::TSaveOutcome outcome;
  TTimes png, tiff;
};

// Writes the merged picture in the chosen format.
TWritten WriteChosen(const TPictureWrite& write, const TSetJob& job, const kel::TWorkMeter& meter) {
  TWritten written;
  for (const auto* choice : {&kPng, &kTiff}) {
    TTimes& times = choice->format == TSaveFormat::PNG ? written.png : written.tiff;
    times.start = times.end = kel::PreciseNow();
    if (choice->format != job.options.Format) continue;
    const std::string output = OutputPathOf(job.plan.Set, choice->format, job.folder);
    const auto georeference =
        job.options.WriteMapPosition ? kel::ReadGeoreference(job.plan.Files.Red) : std::nullopt;
    written.outcome = WriteOutput(*choice, write, output, georeference, meter);
    times.end = kel::PreciseNow();
    written.choice = choice;
  }
  return written;
}

// Tells the user how writing went, and leaves the timings in the status
// line's hint.
kel::TJobResult ReportWritten(kel::TJobProgress& progress, const TWritten& written, const TSetJob& job,
                              const TTimes& load) {
  const kel::TSaveOutcome& outcome = written.outcome;
  std::string caption = "No save format chosen: nothing was written";
  if (const TFormatChoice* choice = written.choice) {
    if (job.options.BeepWhenDone) Tell(progress, kel::TNotice::Beep);
    caption = outcome.Saved ? choice->doneCaption
                            : "Error saving file: " + OutputPathOf(job.plan.Set, choice->format, job.folder);
    // The PNG's caption is shown at once, the TIFF's gives way to the outcome.
    if (choice->format == TSaveFormat::PNG) Say(progress, choice->doneCaption);
  }
  Say(progress, caption);
  if (job.options.BeepWhenDone) Tell(progress, kel::TNotice::Beep);
  if (outcome.Saved) {
    Tell(progress, kel::TNotice::Success, caption);
    if (!outcome.Problem.empty()) Tell(progress, kel::TNotice::Message, outcome.Problem);
  } else {
    if (!outcome.Problem.empty()) Tell(progress, kel::TNotice::Reason, outcome.Problem);
    Tell(progress, kel::TNotice::Message, caption);
  }
  Say(progress, "Finished");
  Say(progress,
      TimingPiece("JP2:", "   ", load) + "   " + TimingPiece("PNG:", "   ", written.png) + "   " +
          TimingPiece("TIFF:", "  ", written.tiff),
      kel::TStatusLine::Statistics);
  if (outcome.Saved) return {kel::TJobResult::Written, outcome.Written};
  return {kel::TJobResult::Failed, {}, outcome.Problem.empty() ? caption : outcome.Problem, outcome.ErrorNumber};
}

// Writes the merged image in the chosen format, tells the user, and leaves
// the timings in the status line's hint.
kel::TJobResult SaveMerged(kel::TJobProgress& progress, const TMergeRun& run, const TSetJob& job, const TTimes& load,
                           const kel::TWorkMeter& meter) {
  const TPictureWrite write = [&](const TFormatChoice& choice, const std::string& output,
                                  const kel::TMoreTiffTags& tiffTags, const kel::TWorkMeter& saveMeter) {
    return kel::SaveRgb16Replacing(choice.fif, run.Image(), output, choice.flags, job.plan.Inputs, tiffTags,
                                   saveMeter);
  };
  return ReportWritten(progress, WriteChosen(write, job, meter), job, load);
}

// A set whose bands did not all merge: nothing was written.
kel::TJobResult NotMerged(const TSetJob& job, kel::TFirstReason& progress) {
  const std::string caption = job.plan.Set.Derived() ? "Failed to process file: " + kel::FileNameOf(job.inputName)
                                                      : "Some source files missing";
  Say(progress, caption);
  Tell(progress, kel::TNotice::Beep);
  Tell(progress, kel::TNotice::Message, caption);
  return {kel::TJobResult::Failed, {}, progress.Reason(kel::AboutFile(job.inputName, caption))};
}

// The stages of a streamed merge, said in the order of the whole-band
// path's as the decoding gets that far: a band's caption once a third of
// the tiles a band have been decoded before it, the saving caption once
// every tile has been.
class TStreamStages {
 public:
  explicit TStreamStages(kel::TJobProgress& progress) : FProgress(progress) {}
  // Says the captions up to `decoded` (0 to 1) not said yet.
  void Reach(double decoded) {
    for (; FSaid < 4 && decoded >= FSaid / 3.0; ++FSaid)
      Say(FProgress, FSaid < 3 ? std::string("Processing ") + BandName(kRed + FSaid)
                               : std::string("Saving...this will take some time!"));
  }
  // Says the captions up to and including band `band`'s.
  void ReachBand(int band) { Reach((band - kRed) / 3.0); }

 private:
  kel::TJobProgress& FProgress;
  int FSaid = 0;
};

// The run's progress while the bands decode and the file is written at
// once: the decoding's share as the whole-band path gives it, the writing's
// the rest; never backwards (several threads tell it), and silent once the
// run is cancelled.
class TJointMeter {
 public:
  explicit TJointMeter(const kel::TWorkMeter& meter) : FMeter(meter) {}
  kel::TWorkMeter Decoding() { return Part(FDecoded, {}); }
  // `also` is called after each report of the writing, on the writing's thread.
  kel::TWorkMeter Writing(std::function<void()> also) { return Part(FWritten, std::move(also)); }
  double Decoded() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FDecoded;
  }

 private:
  kel::TWorkMeter Part(double& share, std::function<void()> also) {
    const kel::TWorkMeter meter = FMeter;
    return kel::TWorkMeter(
        [this, &share, also](double fraction) {
          Tell(share, fraction);
          if (also) also();
        },
        [meter] { return meter.Cancelled(); });
  }
  void Tell(double& share, double fraction) {
    std::lock_guard<std::mutex> guard(FLock);
    share = std::max(share, fraction);
    const double done = 3 * kBandShare * FDecoded + (1 - 3 * kBandShare) * FWritten;
    if (done <= FDone || FMeter.Cancelled()) return;
    FDone = done;
    FMeter.Done(done);
  }

  kel::TWorkMeter FMeter;
  mutable std::mutex FLock;
  double FDecoded = 0, FWritten = 0, FDone = 0;
};

// Merges a set of three grey 16-bit JPEG 2000 bands of one grid in strips:
// the bands decode tile row by tile row across the three while the rows
// they complete are deflated and written. None, having said nothing, when
// the set is not such a set or no format is chosen: the whole-band path
// then merges it (and tells what is wrong with it).
std::optional<kel::TJobResult> MergeStreamed(const TSetJob& job, kel::TFirstReason& progress,
                                             const kel::TWorkMeter& meter) {
  const TBandSet& files = job.plan.Files;
  const std::array<std::string, 3> names{files.Red, files.Green, files.Blue};
  std::array<kel::TJp2Reader, 3> readers;
  if (!ChoiceOf(job.options.Format)) return std::nullopt;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (!kel::OpensAsGreyBand(readers[i], names[i], FIF_JP2)) return std::nullopt;
    const kel::TJp2Header& header = readers[i].Header();
    // OpenJPEG's 32-bit samples and a 48-bit image, as the whole-band path asks.
    if (kel::BandDecodeRefusal(readers[i], {0, 0, header.Width, header.Height}, 4 + 6)) return std::nullopt;
  }
  if (!kel::StreamableBands({&readers[0].Header(), &readers[1].Header(), &readers[2].Header()})) return std::nullopt;

  TStreamStages stages(progress);
  stages.Reach(0);
  TJointMeter joint(meter);
  TTimes load;
  load.start = kel::PreciseNow();
  kel::TJp2RowStream stream(names, readers[0].Header(), kel::CoreCount(), joint.Decoding());
  const kel::TRgb16Rows rows = stream.Rows();
  const TPictureWrite write = [&](const TFormatChoice& choice, const std::string& output,
                                  const kel::TMoreTiffTags& tiffTags, const kel::TWorkMeter& saveMeter) {
    return kel::SaveRgb16RowsReplacing(choice.fif, rows, output, choice.flags, job.plan.Inputs, tiffTags, saveMeter);
  };
  TWritten written = WriteChosen(write, job, joint.Writing([&] { stages.Reach(joint.Decoded()); }));
  if (const int band = stream.FailedBand(); band >= 0) {
    stages.ReachBand(kRed + band);
    TellWhy(progress, std::string("Error loading ") + BandName(kRed + band),
            kel::AboutFile(names[band], kel::OneLine(stream.Failure())));
    stages.Reach(1);
    return NotMerged(job, progress);
  }
  stages.Reach(1);
  // The decoding's time, and each format's the time its writing went on after the last tile.
  const double tail = std::chrono::duration<double>(std::chrono::steady_clock::now() - stream.DecodedAt()).count();
  TTimes& format = job.options.Format == TSaveFormat::PNG ? written.png : written.tiff;
  format.start = format.end - std::min(tail, format.Seconds()) / 86400.0;
  load.end = format.start;
  return ReportWritten(progress, written, job, load);
}

// A set that is not to be merged: the user is told why (a console also
// which file), nothing is written.
kel::TJobResult Refuse(kel::TJobProgress& progress, const std::string& inputName, const std::string& refusal) {
  Say(progress, refusal);
  Tell(progress, kel::TNotice::Beep);
  TellWhy(progress, refusal, kel::AboutFile(inputName, refusal));
  return {kel::TJobResult::Failed, {}, kel::AboutFile(inputName, refusal)};
}

// Merges one set into the job's folder.
kel::TJobResult MergeSet(const TSetJob& job, kel::TFirstReason& progress, const kel::TWorkMeter& meter) {
  const TBandSet& files = job.plan.Files;
  if (job.plan.Set.Derived())
    if (auto merged = MergeStreamed(job, progress, meter)) return *merged;
  TMergeRun run(progress);
  TTimes load;
  if (job.plan.Set.Derived()) {
    load.start = kel::PreciseNow();
    const std::string* names[] = {&files.Red, &files.Green, &files.Blue};
    for (int band = kRed; band <= kBlue; ++band)
      run.MergeBand(*names[band - 1], FIF_JP2, band, meter.Part(kBandShare * (band - 1), kBandShare * band));
    load.end = kel::PreciseNow();
    Say(progress, "Saving...this will take some time!");
  }
  if (!run.AllMerged()) return NotMerged(job, progress);
  return SaveMerged(progress, run, job, load, meter.Part(3 * kBandShare, 1));
}

// True, having said so, when the set's output exists and is to be left alone.
bool LeftAlone(const TSetJob& job, kel::TJobProgress& progress) {
  const std::string output = OutputPathOf(job.plan.Set, job.options.Format, job.folder);
  if (!job.options.LeaveExistingOutputs || output.empty() || !kel::FileExists(output)) return false;
  Say(progress, "Skipped, the output exists: " + output, kel::TStatusLine::Statistics);
  return true;
}

// Every granule of a product, each into the folder that holds the product
// (or the options' folder); a product that cannot be read is refused whole.
kel::TJobResult MergeProduct(const std::string& inputName, const TMergeOptions& options, kel::TFirstReason& progress,
                             const kel::TWorkMeter& meter) {
  const std::vector<kel::TInputPlan> plans =
      kel::ProductPlans(inputName, kel::ColouringOf(options.ProductFalseColour));
  if (!plans.front().Refusal.empty()) return Refuse(progress, inputName, plans.front().Refusal);
  kel::TJobResult result;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const double share = 1.0 / static_cast<double>(plans.size());
    const TSetJob job{inputName, plans[i], kel::OutputFolderOf(plans[i], options.OutputFolder), options};
    if (LeftAlone(job, progress)) result.Add({kel::TJobResult::Skipped});
    else result.Add(MergeSet(job, progress, meter.Part(share * i, share * (i + 1))));
  }
  return result;
}

kel::TJobResult MergeInput(const std::string& inputName, const TMergeOptions& options, kel::TFirstReason& progress,
                           const kel::TWorkMeter& meter) {
  if (kel::IsProductInput(inputName)) return MergeProduct(inputName, options, progress, meter);
  if (FreeImage_GetFileType(inputName.c_str(), 0) != FIF_JP2) return {kel::TJobResult::NotConverted};
  const kel::TInputPlan plan = kel::Jpeg2000Plan(inputName);
  if (!plan.Refusal.empty()) return Refuse(progress, inputName, plan.Refusal);
  return MergeSet({inputName, plan, options.OutputFolder, options}, progress, meter);
}

}  // namespace

std::string OutputPathOf(const TBandSet& set, TSaveFormat format, const std::string& folder) {
  if (!set.Derived() || format == TSaveFormat::None) return {};
  return kel::InFolder(kel::OutputNameOf(set, format == TSaveFormat::PNG ? kPng.ending : kTiff.ending), folder);
}

kel::TJobResult MergeFile(const std::string& inputName, const TMergeOptions& options, kel::TJobProgress& progress) {
  if (!kel::IsProductInput(inputName) && !kel::FileExists(inputName)) return {};
  kel::TFirstReason reported(progress);
  const kel::TWorkMeter meter = kel::MeterOf(reported);
  try {
    kel::TJobResult result = MergeInput(inputName, options, reported, meter);
    meter.Done(1);
    return result;
  } catch (const kel::TCancelledError&) {
    Say(progress, "Cancelled");
    return {kel::TJobResult::Cancelled};
  }
}

// Only a JPEG 2000 file or a product is merged, so only its outputs can be
// there already (a product's: one a granule).
std::vector<std::string> ExpectedOutputPaths(const std::string& inputName, const TMergeOptions& options) {
  if (kel::IsProductInput(inputName)) {
    std::vector<std::string> outputs;
    for (const kel::TInputPlan& plan : kel::ProductPlans(inputName, kel::ColouringOf(options.ProductFalseColour)))
      if (plan.Refusal.empty())
        outputs.push_back(OutputPathOf(plan.Set, options.Format, kel::OutputFolderOf(plan, options.OutputFolder)));
    return outputs;
  }
  if (FreeImage_GetFileType(inputName.c_str(), 0) != FIF_JP2) return {};
  return {OutputPathOf(kel::Jpeg2000BandSet(inputName), options.Format, options.OutputFolder)};
}

}  // namespace trimerge
