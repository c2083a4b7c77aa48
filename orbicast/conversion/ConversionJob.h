// Orbicast's run as a job: one input file (a band file, a single picture, a
// product) becomes the picture, a saved JPEG with its side files, and the
// statistics line, reported through a kel::TJobProgress. The job keeps what
// lasts from run to run: the picture, the channels' tables and limits. It
// runs on the thread it is given; the window shows its picture meanwhile
// under the picture's lock.
#pragma once

#include "conversion/BandNaming.h"
#include "conversion/ConversionOptions.h"
#include "conversion/ConversionRun.h"
#include "settings/EventLog.h"
#include "conversion/Picture.h"
#include "conversion/PictureDrawing.h"
#include "core/RowGate.h"
#include "geo/Georeference.h"
#include "jobs/InputPlans.h"
#include "jobs/JobProgress.h"
#include "jobs/JobResult.h"

#include <FreeImage.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace orbicast {

class TChannelLoader;

}  // namespace orbicast

namespace kel {
class TFirstReason;
}  // namespace kel

namespace orbicast {

class TConversionJob {
 public:
  explicit TConversionJob(TEventLog& log) : FLog(log) {}

  struct TRequest {
    std::string Input;
    TConversionOptions Options;
  };

  // ProcessFile: converts one input; a product gives a picture per granule.
  kel::TJobResult Run(const TRequest& request, kel::TJobProgress& progress);

  // The name a run on `path` would save under (a product's first granule's);
  // empty when the file is of no kind that is converted.
  std::string ExpectedOutputName(const std::string& path, const TConversionOptions& options) const;

  // The files a run on `path` reads (the file, the other bands of its set, a
  // product's metadata, band files or zip) and the outputs it writes (one a
  // granule; none when it is refused), as planned before anything is read;
  // `complete` adds the side files that complete each output.
  struct TRunFiles {
    std::vector<std::string> reads, writes, complete;
  };
  TRunFiles FilesOfRun(const std::string& path, const TConversionOptions& options) const;

  const TSharedPicture& Picture() const { return FDrawing.Picture(); }
  // How many 10 m pixels a pixel of the last run's bands spans (1, or 2 and 6
  // for Level-2A sets at 20 m and 60 m): crop regions divide by it.
  int CropDivisor() const { return FCropDivisor; }  // read by the window during a run
  // The last picture's limits in reflectance, for the next picture to take
  // ("the same limits as the last picture"); none before a picture was made.
  const std::optional<TReflectanceLimits>& LastLimits() const { return FLastLimits; }
  // The name the last run saved (or tried to save) under; empty when none.
  const std::string& OutputName() const { return FOutputName; }

 private:
  // How a file is read: its kind, its plan and the format its files are read as.
  struct TRunPlan {
    TInputKind Kind;
    kel::TInputPlan Input;
    FREE_IMAGE_FORMAT Format = FIF_UNKNOWN;
  };

  kel::TJobResult RunInput(const TRequest& request, kel::TJobProgress& progress);
  std::vector<TRunPlan> PlanRuns(const std::string& path, const TConversionOptions& options) const;
  static std::optional<TRunPlan> PlanRun(const std::string& path, FREE_IMAGE_FORMAT format);
  bool LeftAlone(const std::string& path, const TRunPlan& plan, const TConversionOptions& options,
                 kel::TJobProgress& progress) const;
  kel::TJobResult RunPlan(const std::string& path, const TRunPlan* plan, const TConversionOptions& options,
                          kel::TFirstReason& progress, const kel::TWorkMeter& meter);
  bool Load(TConversionRun& run, const TRunPlan& plan, const kel::TWorkMeter& meter);
  void TellScales(TConversionRun& run, const TRunPlan& plan) const;
  void KeepLimits(const TConversionRun& run);
  bool LoadBandSet(TConversionRun& run, const TRunPlan& plan, const kel::TWorkMeter& meter);
  bool LoadTiffOrPng(TConversionRun& run, const TRunPlan& plan);
  bool LoadSet(TConversionRun& run, const kel::TBandSet& files, FREE_IMAGE_FORMAT format,
               const kel::TWorkMeter& meter);
  void LoadChannel(TConversionRun& run, TChannelLoader& loader, kel::TRowGate& rowsRead, const std::string& path,
                   FREE_IMAGE_FORMAT format, int channel, const kel::TWorkMeter& meter);
  bool FitsThePicture(TConversionRun& run, FIBITMAP* channelImage, int channel, const std::string& path) const;
  std::string OutputNameFor(const TRunPlan& plan, const std::string& path, const TConversionOptions& options) const;
  // The file whose map position the picture takes: a set's red band, a single picture itself.
  static std::string MapSourceOf(const TRunPlan& plan, const std::string& path);
  // The output of `plan` and the side files that complete it.
  std::vector<std::string> CompleteFilesOf(const TRunPlan& plan, const std::string& path,
                                           const TConversionOptions& options) const;
  kel::TJobResult SaveStep(const TConversionRun& run, const std::string& fileName, const kel::TWorkMeter& meter);
  std::optional<kel::TGeoreference> MapPosition(const TConversionRun& run) const;
  void ReportStatistics(const TConversionRun& run) const;

  TEventLog& FLog;
  TPictureDrawing FDrawing;
  std::atomic<int> FCropDivisor{1};
  std::string FOutputName;
  std::optional<TReflectanceLimits> FLastLimits;
  kel::TDateTime FTstart = 0, FTend = 0;
};

}  // namespace orbicast
