// One input file from start to end: find its kind, load and draw its
// channels, save the JPEG, report time and memory.
#include "conversion/ConversionJob.h"

#include "conversion/ChannelLoader.h"
#include "conversion/Channels.h"
#include "conversion/FirstPicture.h"
#include "conversion/PictureComposition.h"
#include "conversion/QuickLook.h"
#include "conversion/Rendering.h"
#include "core/NumberFormat.h"
#include "core/Paths.h"
#include "core/kelUtils.h"
#include "geo/Georeference.h"
#include "jobs/BandDecoding.h"
#include "jobs/FirstReason.h"
#include "sources/RemoteCancel.h"
#include "sources/StacItems.h"
#include "jobs/OutputSaving.h"

#include <mutex>
#include <optional>

namespace orbicast {
namespace {

constexpr unsigned kAllChannels = 0b111;
const char* const kFailedText = "Failed to process file, see log";
// The share of a run that loading its channels takes: decoding three full
// bands takes about five sixths of a full tile's conversion, encoding and
// writing the JPEG the rest.
constexpr double kLoadShare = 0.84;
// The share of loading that a first picture takes: a fraction of a second
// of a full tile's 28.
constexpr double kFirstPictureShare = 0.02;

unsigned ChannelBit(int channel) { return 1u << (channel - 1); }

bool SameOrigin(const TCropOrigin& a, const TCropOrigin& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Step == b.Step;
}

}  // namespace

kel::TJobResult TConversionJob::Run(const TRequest& request, kel::TJobProgress& progress) {
  const kel::TRemoteTemporaries temporaries;
  return temporaries.Marked(RunInput(request, progress));
}

kel::TJobResult TConversionJob::RunInput(const TRequest& request, kel::TJobProgress& progress) {
  const std::string& path = request.Input;
  if (!kel::FileExists(path) && !kel::IsProductInput(path) && !kel::NamesUrl(path)) return {};
  // A cancel ends a read that waits on a server, on every thread of the run.
  const kel::TRemoteCancel remoteCancel([&progress] { return progress.Cancelled(); },
                                        kel::TRemoteCancel::EReach::Process);
  kel::TFirstReason reported(progress);
  const kel::TWorkMeter meter = kel::MeterOf(reported);
  const std::vector<TRunPlan> plans = PlanRuns(path, request.Options);
  if (plans.empty()) return RunPlan(path, nullptr, request.Options, reported, meter);
  // A product of several granules gives a picture for each.
  kel::TJobResult result;
  for (std::size_t i = 0; i < plans.size() && result.Status != kel::TJobResult::Cancelled; ++i) {
    const double share = 1.0 / static_cast<double>(plans.size());
    if (LeftAlone(path, plans[i], request.Options, reported)) result.Add({kel::TJobResult::Skipped});
    else result.Add(RunPlan(path, &plans[i], request.Options, reported, meter.Part(share * i, share * (i + 1))));
  }
  return result;
}

// A plan whose output is there is not run when existing outputs are to be
// left alone; the run says so.
bool TConversionJob::LeftAlone(const std::string& path, const TRunPlan& plan, const TConversionOptions& options,
                               kel::TJobProgress& progress) const {
  if (!options.LeaveExistingOutputs || !plan.Input.Refusal.empty()) return false;
  if (!kel::AllFilesThere(CompleteFilesOf(plan, path, options))) return false;
  progress.Stage({kel::TStatusLine::Main, "Skipped, the output exists: " + OutputNameFor(plan, path, options)});
  return true;
}

// One picture: loads the plan's channels, saves the JPEG. Without a plan (a
// file of no kind that is converted) nothing is loaded.
kel::TJobResult TConversionJob::RunPlan(const std::string& path, const TRunPlan* plan,
                                        const TConversionOptions& options, kel::TFirstReason& progress,
                                        const kel::TWorkMeter& meter) {
  TConversionRun run{FLog, progress, options, path};
  run.Say(kel::TStatusLine::Save, "");
  FTstart = kel::LocalNow();
  FOutputName.clear();
  FLog.LogEvent("Processing started");
  kel::TJobResult result{plan ? kel::TJobResult::Failed : kel::TJobResult::NotConverted};
  try {
    const bool loaded = plan && Load(run, *plan, meter.Part(0, kLoadShare));
    FTend = kel::LocalNow();
    if (loaded) KeepLimits(run);
    if (loaded && options.Pool) {
      result = {kel::TJobResult::Written};  // measured: nothing to save
    } else if (loaded) {
      FOutputName = OutputNameFor(*plan, path, options);
      result = SaveStep(run, FOutputName, meter.Part(kLoadShare, 1));
    } else if (plan) {
      result.Reason = progress.Reason(kel::AboutFile(path, kFailedText));
    }
  } catch (const kel::TCancelledError&) {
    FTend = kel::LocalNow();
    result = {kel::TJobResult::Cancelled};
    run.Say(kel::TStatusLine::Main, "Cancelled");
    FLog.LogEvent("Cancelled");
  }
  ReportStatistics(run);
  // The window shows the finished picture when the run has ended.
  if (options.DelayDisplay()) FLog.LogEvent("Displaying image");
  FLog.LogEvent("Processing ended");
  if (result.Status != kel::TJobResult::Cancelled) meter.Done(1);
  return result;
}

// True when all three channels were loaded. A refused plan loads nothing and
// says why.
bool TConversionJob::Load(TConversionRun& run, const TRunPlan& plan, const kel::TWorkMeter& meter) {
  run.Inputs = plan.Input.Inputs;
  run.MapSource = MapSourceOf(plan, run.Path);
  FCropDivisor = plan.Input.Set.CropDivisor;
  run.Crop = CropInPixelsOf(run.Options.CropRegion(), FCropDivisor);
  const std::string& refusal = plan.Input.Refusal;
  if (!refusal.empty()) {
    FLog.LogEvent(refusal);
    run.Tell(kel::TNotice::Reason, kel::AboutFile(run.Path, refusal));
    run.Progress.Notice({kel::TNotice::Failure, refusal, kel::TStatusLine::Main, "Failed to process file: " + run.Path});
    return false;
  }
  // Only Sentinel-2 band sets have cloud masks and first pictures.
  const bool bands = plan.Kind == TInputKind::Sentinel2Set;
  for (const std::string& warning : kel::WarningsOf(plan.Input, run.Options.LeaveCloudsOut())) {
    FLog.LogEvent(warning);
    run.Tell(kel::TNotice::Warning, warning);
  }
  TellScales(run, plan);
  const bool firstPicture = bands && run.Options.FirstPicture && !run.Options.DelayDisplay() &&
                            run.Options.MaxSize == 0 && !run.Options.Pool;
  FDrawing.SetOverFirstPicture(firstPicture &&
                               DrawFirstPicture(run, plan.Input.Files, plan.Format, FDrawing.Picture(),
                                                                meter.Part(0, kFirstPictureShare)));
  const auto warn = [&run](const std::string& line) {
    run.Log.LogEvent(line);
    run.Tell(kel::TNotice::Message, line);
  };
  run.Clouds.Start(bands ? plan.Input.Files : TBandSet{}, run.Options.LeaveCloudsOut(),
                   [&run](const std::string& line) { run.Log.LogEvent(line); }, warn);
  return bands ? LoadBandSet(run, plan, meter.Part(firstPicture ? kFirstPictureShare : 0, 1))
               : LoadTiffOrPng(run, plan);
}

// How the bands read as reflectance, said when it matters to the picture or
// the input says: a rendering in reflectance, or a known offset.
void TConversionJob::TellScales(TConversionRun& run, const TRunPlan& plan) const {
  for (std::size_t i = 0; i < run.Scales.size(); ++i) run.Scales[i] = ScaleInUse(run.Options, plan.Input.Scales[i]);
  run.Level2A = !kel::Level2AResolutionOf(plan.Input.Files.Red).empty() ||
                run.Scales[0].Source.find("L2A") != std::string::npos;
  if (!run.Scales[0].Known && RenderingSuffix(run.Options).empty()) return;
  const std::string line = "Reflectance: " + kel::DescribeOffset(run.Scales[0]);
  run.Say(kel::TStatusLine::Main, line);
  FLog.LogEvent(line);
}

void TConversionJob::KeepLimits(const TConversionRun& run) {
  TReflectanceLimits limits;
  for (int channel = 0; channel < 3; ++channel) {
    const kel::TBandScale& scale = run.Scales[static_cast<std::size_t>(channel)];
    limits.Min[static_cast<std::size_t>(channel)] = scale.Reflectance(FDrawing.LimitsOf(channel).Min);
    limits.Max[static_cast<std::size_t>(channel)] = scale.Reflectance(FDrawing.LimitsOf(channel).Max);
  }
  limits.Inputs = {run.Path};
  FLastLimits = limits;
}

// A product gives a plan for each granule; any other file one plan, or none
// when it is of no kind that is converted.
std::vector<TConversionJob::TRunPlan> TConversionJob::PlanRuns(const std::string& path,
                                                               const TConversionOptions& options) const {
  if (kel::IsStacInput(path)) {
    std::vector<TRunPlan> plans;
    for (kel::TInputPlan& input : kel::ItemPlans(path, kel::ColouringOf(options.ProductFalseColour()))) {
      const FREE_IMAGE_FORMAT format = kel::BandFormatOf(input.Files.Red);
      plans.push_back({TInputKind::Sentinel2Set, std::move(input), format});
    }
    return plans;
  }
  if (kel::IsProductInput(path)) {
    std::vector<TRunPlan> plans;
    // A product's bands in true or false colour, as the settings say.
    for (kel::TInputPlan& input : kel::ProductPlans(path, kel::ColouringOf(options.ProductFalseColour())))
      plans.push_back({TInputKind::Sentinel2Set, std::move(input), FIF_JP2});
    return plans;
  }
  const std::optional<TRunPlan> plan = PlanRun(path, kel::InputFormatOf(path));
  if (!plan) return {};
  return {*plan};
}

// A JPEG 2000 file is always one of a set; a TIFF one of a set when the whole
// set is there, else a single picture; a PNG a single picture. None for any
// other kind of file.
std::optional<TConversionJob::TRunPlan> TConversionJob::PlanRun(const std::string& path, FREE_IMAGE_FORMAT format) {
  if (format == FIF_JP2) return TRunPlan{TInputKind::Sentinel2Set, kel::Jpeg2000Plan(path), format};
  if (format == FIF_TIFF && kel::IsSentinel2TiffBand(path))
    return TRunPlan{TInputKind::Sentinel2Set, kel::Sentinel2TiffPlan(path), format};
  if (format == FIF_TIFF) {
    const TBandSet set = kel::WithNamesOnDisk(TiffBandSet(path));
    if (IsCompleteTiffSet(set))
      return TRunPlan{TInputKind::TiffSet, {set, set, {path, set.Red, set.Green, set.Blue}, {}, {}}, format};
    return TRunPlan{TInputKind::TiffPicture, {set, set, {path}, {}, {}}, format};
  }
  if (format == FIF_PNG) return TRunPlan{TInputKind::PngPicture, {{}, {}, {path}, {}, {}}, format};
  return std::nullopt;
}

// The name edits touch the file name only, so the name in the output folder
// is the one it would have beside the input.
std::string TConversionJob::OutputNameFor(const TRunPlan& plan, const std::string& path,
                                          const TConversionOptions& options) const {
  const std::string folder = kel::OutputFolderOf(plan.Input, options.OutputFolder);
  const std::string formed = kel::InFolder(FormedOutputName(plan.Kind, path, plan.Input.Files), folder);
  return QuickLookName(FinalOutputName(formed, options, plan.Input.Inputs), options.MaxSize);
}

std::string TConversionJob::ExpectedOutputName(const std::string& path, const TConversionOptions& options) const {
  const std::vector<TRunPlan> plans = PlanRuns(path, options);
  if (plans.empty() || !plans.front().Input.Refusal.empty()) return {};
  return OutputNameFor(plans.front(), path, options);
}

TConversionJob::TRunFiles TConversionJob::FilesOfRun(const std::string& path, const TConversionOptions& options) const {
  TRunFiles files{{path}, {}, {}};
  for (const TRunPlan& plan : PlanRuns(path, options)) {
    files.reads.insert(files.reads.end(), plan.Input.Inputs.begin(), plan.Input.Inputs.end());
    if (!plan.Input.Refusal.empty()) continue;
    files.writes.push_back(OutputNameFor(plan, path, options));
    for (const std::string& file : CompleteFilesOf(plan, path, options)) files.complete.push_back(file);
  }
  return files;
}

std::string TConversionJob::MapSourceOf(const TRunPlan& plan, const std::string& path) {
  const bool bandSet = plan.Kind == TInputKind::Sentinel2Set || plan.Kind == TInputKind::TiffSet;
  return bandSet ? plan.Input.Files.Red : path;
}

std::vector<std::string> TConversionJob::CompleteFilesOf(const TRunPlan& plan, const std::string& path,
                                                         const TConversionOptions& options) const {
  const std::string mapSource = options.WriteMapPosition() ? MapSourceOf(plan, path) : std::string();
  return kel::CompleteOutputFiles(OutputNameFor(plan, path, options), mapSource);
}

// True when all three channels were extracted.
bool TConversionJob::LoadBandSet(TConversionRun& run, const TRunPlan& plan, const kel::TWorkMeter& meter) {
  if (LoadSet(run, plan.Input.Files, plan.Format, meter)) return true;
  run.TellFailed();
  return false;
}

// Red, then green, then blue, each drawn into the picture as it is loaded.
bool TConversionJob::LoadSet(TConversionRun& run, const kel::TBandSet& files, FREE_IMAGE_FORMAT format,
                             const kel::TWorkMeter& meter) {
  // The rows of the channel image that the drawing behind the run still
  // reads; the drawing ends before the loader lets go of the image, even
  // when a cancel ends the run.
  kel::TRowGate rowsRead;
  TChannelLoader loader(run);
  struct TDrawn {
    TPictureDrawing& Drawing;
    ~TDrawn() { Drawing.Wait(); }
  } drawn{FDrawing};
  const std::string* names[] = {&files.Red, &files.Green, &files.Blue};
  for (int channel = kRedChannel; channel <= kBlueChannel; ++channel)
    LoadChannel(run, loader, rowsRead, *names[channel - 1], format, channel,
                meter.Part((channel - 1) / 3.0, channel / 3.0));
  FDrawing.Finish();
  return run.ChannelsDone == kAllChannels;
}

void TConversionJob::LoadChannel(TConversionRun& run, TChannelLoader& loader, kel::TRowGate& rowsRead,
                                 const std::string& path, FREE_IMAGE_FORMAT format, int channel,
                                 const kel::TWorkMeter& meter) {
  const std::string name = ChannelName(channel);
  run.Say(kel::TStatusLine::Main, "Reading " + name + " channel...", name + " channel, please wait");
  FLog.LogEvent("Loading: " + path);
  kel::TDib slot = run.Options.MaxSize > 0 ? LoadQuickLookChannel(run, loader, path, format, channel, meter)
                                            : loader.LoadChannel(path, format, channel, meter);
  if (slot) run.ChannelsDone |= ChannelBit(channel);
  FLog.LogEvent(name + " original DIB unloaded");
  FDrawing.Finish();  // the previous channel is in the picture that this one must fit
  if (!FitsThePicture(run, slot.get(), channel, path)) {
    run.ChannelsDone &= ~ChannelBit(channel);
    slot.reset();
  }
  FIBITMAP* images[3] = {};
  images[channel - 1] = slot.get();
  // A channel at full size was counted as it decoded; it is drawn while the
  // next one decodes, into the same image, a tile waiting for its rows.
  const bool fullSize = run.Options.MaxSize == 0;
  const std::optional<TChannelLoader::TCounted> counted = loader.TakeCounts();
  const bool countedHere = fullSize && slot && counted && SameOrigin(counted->Origin, run.Origin);
  const bool behind = fullSize && slot && format == FIF_JP2 && channel < kBlueChannel;
  FDrawing.PrepareDisplay(channel, images, run, countedHere ? &counted->Counts : nullptr,
                          behind ? &rowsRead : nullptr);
  loader.Recycle(std::move(slot), behind ? &rowsRead : nullptr);
  FLog.LogEvent(name + " channel DIB unloaded");
}

// Bands of one set must measure the same after cropping: green or blue of
// another size than the red picture would be drawn misaligned or read beyond
// their rows, so such a channel is refused and the set fails.
bool TConversionJob::FitsThePicture(TConversionRun& run, FIBITMAP* channelImage, int channel,
                                    const std::string& path) const {
  // Without the red channel there is no picture to fit: the red band's failure was told.
  if (!channelImage || channel == kRedChannel || (run.ChannelsDone & ChannelBit(kRedChannel)) == 0) return true;
  const TPicture& picture = FDrawing.Picture().Picture;  // drawn on this thread only
  const auto width = static_cast<std::int32_t>(FreeImage_GetWidth(channelImage));
  const auto height = static_cast<std::int32_t>(FreeImage_GetHeight(channelImage));
  if (width == picture.Width && height == picture.Height) return true;
  run.LogFailure(path, std::string(ChannelName(channel)) + " channel measures " + std::to_string(width) + " x " +
                          std::to_string(height) + ", the red channel " + std::to_string(picture.Width) + " x " +
                          std::to_string(picture.Height) + ": not used");
  return false;
}

// A TIFF band set when the file is one of a complete set, else a single
// picture holding all three channels. As for JPEG 2000 sets, a channel that
// could not be read fails the run: no half-made picture is saved.
bool TConversionJob::LoadTiffOrPng(TConversionRun& run, const TRunPlan& plan) {
  run.Say(kel::TStatusLine::Main, plan.Format == FIF_TIFF ? "Reading TIF file..." : "Reading PNG file...",
          kel::FileNameOf(run.Path));
  FLog.LogEvent("Loading: " + run.Path);
  if (plan.Kind == TInputKind::TiffSet) {
    LoadSet(run, plan.Input.Files, FIF_TIFF, {});
  } else {
    TChannelLoader loader(run);
    std::array<kel::TDib, 3> channels = loader.LoadSinglePicture(run.Path, plan.Format);
    if (run.Options.MaxSize > 0) AverageDownChannels(run, channels);
    FIBITMAP* images[3] = {channels[0].get(), channels[1].get(), channels[2].get()};
    FDrawing.PrepareDisplay(0, images, run);
    if (run.ChannelsDone != kAllChannels) FLog.LogEvent("Failed to load the picture's channels");
  }
  if (run.ChannelsDone == kAllChannels) return true;
  run.TellFailed();
  return false;
}

kel::TJobResult TConversionJob::SaveStep(const TConversionRun& run, const std::string& fileName,
                                         const kel::TWorkMeter& meter) {
  FLog.LogEvent("Saving JPG to " + fileName);
  run.Say(kel::TStatusLine::Save, "Saving JPG file...");
  const std::optional<kel::TGeoreference> mapPosition = MapPosition(run);
  const TSharedPicture& shared = FDrawing.Picture();
  const kel::TSaveOutcome outcome = kel::SaveOutput(
      fileName, mapPosition,
      [&] {
        const std::shared_lock<std::shared_mutex> reading(shared.Lock);
        return SavePictureReplacing(shared.Picture, fileName, JpegSaveFlags(run.Options.JPEGSaveQuality()),
                                    run.Inputs, meter);
      },
      meter);
  if (!outcome.Problem.empty()) {
    FLog.LogEvent(outcome.Problem);
    run.Tell(outcome.Saved ? kel::TNotice::Message : kel::TNotice::Reason, outcome.Problem);
  }
  if (outcome.Saved) {
    run.Say(kel::TStatusLine::Save, "Saved: " + fileName);
    FLog.LogEvent("Saved JPG");
    return {kel::TJobResult::Written, outcome.Written};
  }
  const std::string failure = "Error saving file: " + fileName;
  run.Progress.Notice({kel::TNotice::Failure, failure, kel::TStatusLine::Save});
  FLog.LogEvent("Failed to save JPG");
  return {kel::TJobResult::Failed, {}, outcome.Problem.empty() ? failure : outcome.Problem, outcome.ErrorNumber};
}

// The red band's map position (a single picture's own), shifted by the crop
// the picture was cut to; none when the input has none or it is not wanted.
std::optional<kel::TGeoreference> TConversionJob::MapPosition(const TConversionRun& run) const {
  if (!run.Options.WriteMapPosition()) return std::nullopt;
  const std::optional<kel::TGeoreference> whole = kel::ReadGeoreference(run.MapSource);
  if (!whole) return std::nullopt;
  FLog.LogEvent("Map position read from " + run.MapSource);
  return PlacedGeoreference(*whole, run.Origin);
}

void TConversionJob::ReportStatistics(const TConversionRun& run) const {
  const double elapsed = (FTend - FTstart) * 86400.0;
  const std::uint64_t peak = kel::GetPeakWorkingSetSize() / 1048576u;
  const std::uint64_t current = kel::GetWorkingSetSize() / 1048576u;
  const std::string text = kel::FormatFixed(elapsed, 1) + " seconds elapsed, " + std::to_string(peak) + "/" +
                           std::to_string(current) + " MB peak/current working set memory used";
  run.Say(kel::TStatusLine::Statistics, text);
  FLog.LogEvent(text);
}

}  // namespace orbicast
