// Orbicast's processing: one input file becomes the 24-bit picture, a saved
// JPEG beside the input and the statistics line. The state lives here, not in
// the window: the three lookup tables and stretch limits (kept from run to
// run), the picture, and the channel images while a run holds them.
//
// The work is split by stage: ChannelLoading.cpp (LoadChannel,
// LoadSinglePicture), Composition.cpp (PrepareDisplay, the save step, the
// delayed display) and ProcessingDriver.cpp (ProcessFile, ProcessFileList);
// the stages' free functions have units of their own: Channels.h,
// CropToRegion.h, PictureComposition.h.
#pragma once

#include "BandNaming.h"
#include "ChannelStretch.h"
#include "Channels.h"
#include "CloudMaskRun.h"
#include "ConversionSettings.h"
#include "EventLog.h"
#include "CropToRegion.h"
#include "OrbicastView.h"
#include "Picture.h"
#include "PictureComposition.h"
#include "geo/Georeference.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"
#include "products/Products.h"

#include <FreeImage.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbicast {

class TOrbicastProcessor {
 public:
  TOrbicastProcessor(TOrbicastView& view, const TConversionSettings& settings, TEventLog& log,
                     std::string baseCaption = "Orbicast");

  // Converts one file; true when its JPEG was saved.
  bool ProcessFile(const std::string& path);
  // A start with several names: processes none of them (see the .cpp).
  void ProcessFileList(const std::vector<std::string>& names);

  // The window's copy of the delayed-display setting, taken when it is shown.
  void SetDelayDisplay(bool delay) { FDelayDisplay = delay; }
  // Outputs go into `folder` under the names they would have beside their
  // inputs; empty (the default): beside the inputs.
  void SetOutputFolder(std::string folder) { FOutputFolder = std::move(folder); }

  // The name a run on `path` would save under if its channels load (a
  // product's first granule's); empty when the file is of no kind that is
  // converted.
  std::string ExpectedOutputName(const std::string& path) const;

  const TPicture& Bitmap() const { return FBitmap; }
  // How many 10 m pixels a pixel of the last run's bands spans (1, or 2 and 6
  // for Level-2A sets at 20 m and 60 m): crop regions divide by it.
  int CropDivisor() const { return FCropDivisor; }
  // The name the last run saved (or tried to save) under; empty when none.
  const std::string& OutputName() const { return FOutputName; }

 private:
  // How a file is read: its kind, its band set (for band sets) and every
  // file that the run reads, which the output must never replace.
  struct TRunPlan {
    TInputKind kind;
    TBandSet set;
    std::vector<std::string> inputs;
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    // Where a product's outputs go when no output folder is set.
    std::string outputFolder = {};
    // Why nothing is converted; empty when the plan can run.
    std::string refusal = {};
  };

  // One run's state, shared by its stages.
  struct TRun {
    std::string path;
    unsigned channelsDone = 0;  // red 1, green 2, blue 4
    std::vector<std::string> inputs;
    TCropRegion crop = {};  // the setup's region in the pixels of this run's bands
    std::string mapSource;  // the file whose map position the picture has
    TCropOrigin origin;     // where the picture starts in that file
  };

  // ChannelLoading.cpp
  void LoadChannel(const std::string& path, FREE_IMAGE_FORMAT format, int channel, kel::TDib& slot);
  void LoadSinglePicture(const std::string& path, FREE_IMAGE_FORMAT format);
  kel::TDib LoadCropped(const std::string& path, FREE_IMAGE_FORMAT format, int channel);
  kel::TDib DecodeCropped(kel::TJp2Reader& reader, int channel, const std::string& path);
  kel::TDib ChannelBuffer(std::uint32_t width, std::uint32_t height);
  void KeepForNextChannel(kel::TDib channelImage);
  kel::TDib ExtractChannel(kel::TDib image, int channel, const std::string& path);
  bool FitsThePicture(const kel::TDib& channelImage, int channel, const std::string& path);
  void LogFailure(const std::string& path, const std::string& line);

  // Composition.cpp
  void PrepareDisplay(int mode);
  bool SaveStep(const std::string& fileName);
  std::optional<kel::TGeoreference> MapPosition();
  void DelayedDisplay();

  // ProcessingDriver.cpp
  std::vector<TRunPlan> PlanRuns(const std::string& path) const;
  std::vector<TRunPlan> PlanProductRuns(const std::string& path) const;
  static std::optional<TRunPlan> PlanRun(const std::string& path, FREE_IMAGE_FORMAT format);
  bool RunPlan(const std::string& path, const TRunPlan* plan);
  bool Load(const std::string& path, const TRunPlan& plan);
  std::string OutputNameFor(const TRunPlan& plan, const std::string& path) const;
  bool LoadJpeg2000Set(const TRunPlan& plan);
  bool LoadTiffOrPng(const std::string& path, FREE_IMAGE_FORMAT format, const TRunPlan& plan);
  void ReportStatistics();
  void SetButtonsEnabled(bool enabled) { FView.SetButtonsEnabled(enabled); }

  TOrbicastView& FView;
  const TConversionSettings& FSettings;
  // Kept from run to run: a channel that fails to load keeps its last table.
  TLut16to8 FrLUT{}, FgLUT{}, FbLUT{};
  TChannelLimits FredLimits, FgreenLimits, FblueLimits;
  // The run's cloud mask, which keeps clouds out of the limits.
  TCloudMaskRun FClouds;
  TEventLog& FLog;
  std::string FBaseCaption;
  bool FDelayDisplay = false;
  std::string FOutputFolder;
  int FCropDivisor = 1;
  TPicture FBitmap;
  kel::TDib FrDIB, FgDIB, FbDIB;
  // The last channel image, kept so that the next channel of the same size
  // reuses its memory instead of mapping fresh pages; released at the end
  // of the run.
  kel::TDib FSpareChannel;
  kel::TDateTime FTstart = 0, FTend = 0;
  std::string FOutputName;
  TRun FRun;
};

}  // namespace orbicast
