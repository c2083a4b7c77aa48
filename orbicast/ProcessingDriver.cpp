// One input file from start to end: find its kind, load and draw its
// channels, save the JPEG, report time and memory.
#include "OrbicastProcessor.h"

#include "core/Paths.h"
#include "core/kelUtils.h"

namespace orbicast {
namespace {

constexpr unsigned kAllChannels = 0b111;
const char* const kFailedText = "Failed to process file, see log";

}  // namespace

TOrbicastProcessor::TOrbicastProcessor(TOrbicastView& view, const TConversionSettings& settings, TEventLog& log,
                                       std::string baseCaption)
    : FView(view), FSettings(settings), FLog(log), FBaseCaption(std::move(baseCaption)) {}

bool TOrbicastProcessor::ProcessFile(const std::string& path) {
  if (!kel::FileExists(path) && !kel::IsProductInput(path)) {
    FView.FocusCloseButton();
    return false;
  }
  const std::vector<TRunPlan> plans = PlanRuns(path);
  if (plans.empty()) return RunPlan(path, nullptr);
  // A product of several granules gives a picture for each.
  bool saved = true;
  for (const TRunPlan& plan : plans) saved = RunPlan(path, &plan) && saved;
  return saved;
}

// One picture: loads the plan's channels, saves the JPEG. Without a plan (a
// file of no kind that is converted) nothing is loaded.
bool TOrbicastProcessor::RunPlan(const std::string& path, const TRunPlan* plan) {
  SetButtonsEnabled(false);
  FView.SetLabelInfo2("");
  FView.SetLabelInfo3("");
  FView.RepaintWindow();
  FTstart = kel::LocalNow();
  FView.ShowBusyCursor();
  // An error inside the run still leaves the window usable.
  struct TRestoreOnError {
    TOrbicastProcessor& processor;
    const std::string& path;
    bool finished = false;
    ~TRestoreOnError() {
      if (finished) return;
      processor.SetButtonsEnabled(true);
      processor.FView.RestoreCursor();
      processor.FView.SetCaption(processor.FBaseCaption + "  -  " + kel::FileNameOf(path));
    }
  } restore{*this, path};

  FRun = TRun{path, 0, {}, {}, {}, {}};
  FOutputName.clear();
  FLog.LogEvent("Processing started");
  const bool loaded = plan && Load(path, *plan);
  FTend = kel::LocalNow();
  FView.RepaintWindow();

  bool saved = false;
  if (loaded) {
    FOutputName = OutputNameFor(*plan, path);
    saved = SaveStep(FOutputName);
  }
  // Only the picture outlives a run: the memory line shows what stays.
  FSpareChannel.reset();
  ReportStatistics();
  SetButtonsEnabled(true);
  if (FDelayDisplay) DelayedDisplay();
  FView.RestoreCursor();
  FView.SetCaption(FBaseCaption + "  -  " + kel::FileNameOf(path));
  FLog.LogEvent("Processing ended");
  restore.finished = true;
  FView.FocusCloseButton();
  return saved;
}

// True when all three channels were loaded. A refused plan loads nothing and
// says why.
bool TOrbicastProcessor::Load(const std::string& path, const TRunPlan& plan) {
  FRun.inputs = plan.inputs;
  FRun.mapSource = plan.kind == TInputKind::Jpeg2000Set || plan.kind == TInputKind::TiffSet ? plan.set.Red : path;
  FCropDivisor = plan.set.CropDivisor;
  FRun.crop = CropInPixelsOf(FSettings.CropRegion(), FCropDivisor);
  if (!plan.refusal.empty()) {
    FLog.LogEvent(plan.refusal);
    FView.Explain(kel::AboutFile(path, plan.refusal));
    FView.ShowRunFailed(plan.refusal);
    return false;
  }
  // Only JPEG 2000 band sets have cloud masks.
  const bool bands = plan.kind == TInputKind::Jpeg2000Set;
  const auto log = [this](const std::string& line) { FLog.LogEvent(line); };
  const auto warn = [this](const std::string& line) {
    FLog.LogEvent(line);
    FView.ShowMessage(line);
  };
  FClouds.Start(bands ? plan.set : TBandSet{}, FSettings.LeaveCloudsOut(), log, warn);
  return bands ? LoadJpeg2000Set(plan) : LoadTiffOrPng(path, plan.format, plan);
}

// A product gives a plan for each granule; any other file one plan, or none
// when it is of no kind that is converted.
std::vector<TOrbicastProcessor::TRunPlan> TOrbicastProcessor::PlanRuns(const std::string& path) const {
  if (kel::IsProductInput(path)) return PlanProductRuns(path);
  const std::optional<TRunPlan> plan = PlanRun(path, FreeImage_GetFileType(path.c_str(), 0));
  if (!plan) return {};
  return {*plan};
}

// A refused product still gives one plan: the run that tells why.
std::vector<TOrbicastProcessor::TRunPlan> TOrbicastProcessor::PlanProductRuns(const std::string& path) const {
  // A product's bands in true or false colour, as the settings say.
  const kel::TProduct product = kel::ReadProduct(path, kel::ColouringOf(FSettings.ProductFalseColour()));
  if (!product.Refusal.empty())
    return {TRunPlan{TInputKind::Jpeg2000Set, {}, {path}, FIF_JP2, product.OutputFolder, product.Refusal}};
  std::vector<TRunPlan> plans;
  for (const TBandSet& set : product.Sets)
    plans.push_back({TInputKind::Jpeg2000Set, set, {path, product.Source, set.Red, set.Green, set.Blue}, FIF_JP2,
                     product.OutputFolder});
  return plans;
}

// A JPEG 2000 file is always one of a set; a TIFF one of a set when the whole
// set is there, else a single picture; a PNG a single picture. None for any
// other kind of file.
std::optional<TOrbicastProcessor::TRunPlan> TOrbicastProcessor::PlanRun(const std::string& path,
                                                                        FREE_IMAGE_FORMAT format) {
  if (format == FIF_JP2) {
    const TBandSet set = kel::WithNamesOnDisk(Jpeg2000BandSet(path));
    return TRunPlan{TInputKind::Jpeg2000Set, set, {path, set.Red, set.Green, set.Blue}, format, {}, set.Refusal};
  }
  if (format == FIF_TIFF) {
    const TBandSet set = kel::WithNamesOnDisk(TiffBandSet(path));
    if (IsCompleteTiffSet(set))
      return TRunPlan{TInputKind::TiffSet, set, {path, set.Red, set.Green, set.Blue}, format};
    return TRunPlan{TInputKind::TiffPicture, set, {path}, format};
  }
  if (format == FIF_PNG) return TRunPlan{TInputKind::PngPicture, {}, {path}, format};
  return std::nullopt;
}

// The name edits touch the file name only, so the name in the output folder
// is the one it would have beside the input.
std::string TOrbicastProcessor::OutputNameFor(const TRunPlan& plan, const std::string& path) const {
  const std::string folder = FOutputFolder.empty() ? plan.outputFolder : FOutputFolder;
  const std::string formed = kel::InFolder(FormedOutputName(plan.kind, path, plan.set), folder);
  return FinalOutputName(formed, FSettings, plan.inputs);
}

std::string TOrbicastProcessor::ExpectedOutputName(const std::string& path) const {
  const std::vector<TRunPlan> plans = PlanRuns(path);
  if (plans.empty() || !plans.front().refusal.empty()) return {};
  return OutputNameFor(plans.front(), path);
}

// True when all three channels were extracted.
bool TOrbicastProcessor::LoadJpeg2000Set(const TRunPlan& plan) {
  LoadChannel(plan.set.Red, FIF_JP2, kRedChannel, FrDIB);
  LoadChannel(plan.set.Green, FIF_JP2, kGreenChannel, FgDIB);
  LoadChannel(plan.set.Blue, FIF_JP2, kBlueChannel, FbDIB);
  if (FRun.channelsDone == kAllChannels) return true;
  FView.ShowRunFailed(kFailedText);
  return false;
}

// A TIFF band set when the file is one of a complete set, else a single
// picture holding all three channels. As for JPEG 2000 sets, a channel that
// could not be read fails the run: no half-made picture is saved.
bool TOrbicastProcessor::LoadTiffOrPng(const std::string& path, FREE_IMAGE_FORMAT format, const TRunPlan& plan) {
  FView.SetLabelInfo(format == FIF_TIFF ? "Reading TIF file..." : "Reading PNG file...");
  FView.SetCaption(FBaseCaption + " - reading " + kel::FileNameOf(path));
  FLog.LogEvent("Loading: " + path);

  if (plan.kind == TInputKind::TiffSet) {
    LoadChannel(plan.set.Red, FIF_TIFF, kRedChannel, FrDIB);
    LoadChannel(plan.set.Green, FIF_TIFF, kGreenChannel, FgDIB);
    LoadChannel(plan.set.Blue, FIF_TIFF, kBlueChannel, FbDIB);
  } else {
    LoadSinglePicture(path, format);
    if (FRun.channelsDone != kAllChannels) FLog.LogEvent("Failed to load the picture's channels");
  }
  if (FRun.channelsDone == kAllChannels) return true;
  FView.ShowRunFailed(kFailedText);
  return false;
}

void TOrbicastProcessor::ReportStatistics() {
  const double elapsed = (FTend - FTstart) * 86400.0;
  const std::uint64_t peak = kel::GetPeakWorkingSetSize() / 1048576u;
  const std::uint64_t current = kel::GetWorkingSetSize() / 1048576u;
  const std::string text = kel::FormatFixed(elapsed, 1) + " seconds elapsed, " + std::to_string(peak) + "/" +
                           std::to_string(current) + " MB peak/current working set memory used";
  FView.SetLabelInfo2Hint(text);
  FLog.LogEvent(text);
}

// Two names on the command line: a list of files is not something one picture
// can show, so neither is converted; the user is told to give one file.
void TOrbicastProcessor::ProcessFileList(const std::vector<std::string>& names) {
  if (names.size() < 2) return;
  FView.SetLabelInfo("Give one band file at a time: " + std::to_string(names.size()) +
                     " files were named, none was processed");
}

}  // namespace orbicast
