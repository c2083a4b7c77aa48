// One input file from start to end: find its kind, load and draw its
// channels, save the JPEG, report time and memory.
#include "OrbicastProcessor.h"

#include "kelPaths.h"
#include "kelUtils.h"

namespace orbicast {
namespace {

constexpr unsigned kAllChannels = 0b111;
const char* const kFailedText = "Failed to process file, see log";

// The set's files as they are named on disk (see kel::ResolveNameCase).
TBandSet WithNamesOnDisk(TBandSet set) {
  for (std::string* name : {&set.Red, &set.Green, &set.Blue}) *name = kel::ResolveNameCase(*name);
  return set;
}

}  // namespace

TOrbicastProcessor::TOrbicastProcessor(TOrbicastView& view, const TConversionSettings& settings, TEventLog& log,
                                       std::string baseCaption)
    : FView(view), FSettings(settings), FLog(log), FBaseCaption(std::move(baseCaption)) {}

bool TOrbicastProcessor::ProcessFile(const std::string& path) {
  if (!kel::FileExists(path)) {
    FView.FocusCloseButton();
    return false;
  }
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

  FRun = TRun{path};
  FOutputName.clear();
  FLog.LogEvent("Processing started");
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  std::string formed;
  if (format == FIF_JP2) formed = LoadJpeg2000Set(path);
  else if (format == FIF_PNG || format == FIF_TIFF) formed = LoadTiffOrPng(path, format);
  FTend = kel::LocalNow();
  FView.RepaintWindow();

  bool saved = false;
  if (!formed.empty()) {
    FOutputName = FinalOutputName(formed, FSettings, FRun.inputs);
    saved = SaveStep(FOutputName);
  }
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

// Returns the output name formed for the set, or empty when a channel failed.
std::string TOrbicastProcessor::LoadJpeg2000Set(const std::string& path) {
  const TBandSet set = WithNamesOnDisk(Jpeg2000BandSet(path));
  FRun.inputs = {path, set.Red, set.Green, set.Blue};
  LoadChannel(set.Red, FIF_JP2, kRedChannel, FrDIB);
  LoadChannel(set.Green, FIF_JP2, kGreenChannel, FgDIB);
  LoadChannel(set.Blue, FIF_JP2, kBlueChannel, FbDIB);
  if (FRun.channelsDone == kAllChannels) return FormedOutputName(TInputKind::Jpeg2000Set, path, set);
  FView.SetLabelInfo(kFailedText);
  return {};
}

// A TIFF band set when the file is one of a complete set, else a single
// picture holding all three channels. As for JPEG 2000 sets, a channel that
// could not be read fails the run: no half-made picture is saved.
std::string TOrbicastProcessor::LoadTiffOrPng(const std::string& path, FREE_IMAGE_FORMAT format) {
  const bool tiff = format == FIF_TIFF;
  FView.SetLabelInfo(tiff ? "Reading TIF file..." : "Reading PNG file...");
  FView.SetCaption(FBaseCaption + " - reading " + kel::FileNameOf(path));
  FLog.LogEvent("Loading: " + path);

  const TBandSet set = tiff ? WithNamesOnDisk(TiffBandSet(path)) : TBandSet{};
  TInputKind kind;
  if (tiff && IsCompleteTiffSet(set)) {
    FRun.inputs = {path, set.Red, set.Green, set.Blue};
    LoadChannel(set.Red, FIF_TIFF, kRedChannel, FrDIB);
    LoadChannel(set.Green, FIF_TIFF, kGreenChannel, FgDIB);
    LoadChannel(set.Blue, FIF_TIFF, kBlueChannel, FbDIB);
    kind = TInputKind::TiffSet;
  } else {
    FRun.inputs = {path};
    LoadSinglePicture(path, format);
    kind = tiff ? TInputKind::TiffPicture : TInputKind::PngPicture;
    if (FRun.channelsDone != kAllChannels) FLog.LogEvent("Failed to load the picture's channels");
  }
  if (FRun.channelsDone == kAllChannels) return FormedOutputName(kind, path, set);
  FView.SetLabelInfo(kFailedText);
  return {};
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
