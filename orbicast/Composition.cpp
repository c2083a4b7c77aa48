// The picture drawn channel by channel as the channels load, saved as a JPEG,
// and shown at the end when the display is delayed.
#include "OrbicastProcessor.h"

#include "ChannelImageStretch.h"
#include "core/OutputLock.h"
#include "geo/SideFiles.h"

#include <system_error>

namespace orbicast {

void TOrbicastProcessor::PrepareDisplay(int mode) {
  FView.SetLabelInfo("Preparing for display...");
  struct TBinding {
    int channel;
    kel::TDib& image;
    TChannelLimits& limits;
    TLut16to8& lut;
  };
  const TBinding bindings[] = {{kRedChannel, FrDIB, FredLimits, FrLUT},
                               {kGreenChannel, FgDIB, FgreenLimits, FgLUT},
                               {kBlueChannel, FbDIB, FblueLimits, FbLUT}};
  for (const TBinding& binding : bindings)
    if (Selects(mode, binding.channel))
      FClouds.BuildChannelLut(binding.channel, binding.image.get(), FRun.origin, FSettings, binding.limits,
                              binding.lut, [this] { FView.Beep(); });
  if (mode < 0 || mode > 3) return;

  FLog.LogEvent("Calling DisplayBitmap");
  DisplayBitmap(FBitmap, FrDIB.get(), FgDIB.get(), FbDIB.get(), mode, FrLUT, FgLUT, FbLUT);
  FView.PictureChanged(FBitmap);
  FView.KeepResponsive();
  const std::string limitsLine = ChannelLimitsLine(FredLimits, FgreenLimits, FblueLimits);
  FView.SetLabelInfo(limitsLine);
  FLog.LogEvent(limitsLine);
  for (const std::string& line : FClouds.LinesAfterLimits(mode)) {
    FView.SetLabelInfo(line);
    FLog.LogEvent(line);
  }
  FView.CentreImage();
}

bool TOrbicastProcessor::SaveStep(const std::string& fileName) {
  FLog.LogEvent("Saving JPG to " + fileName);
  FView.SetLabelInfo2("Saving JPG file...");
  bool saved = false;
  std::string problem;
  const std::optional<kel::TGeoreference> mapPosition = MapPosition();
  try {
    const kel::TOutputLock lock(fileName);  // another run writing the same name finishes first
    saved = kel::SaveWithSideFiles(
        fileName, mapPosition,
        [&](const kel::TBeforeRename& beforeRename) {
          return SavePictureReplacing(FBitmap, FIF_JPEG, fileName, JpegSaveFlags(FSettings.JPEGSaveQuality()),
                                      FRun.inputs, beforeRename);
        },
        problem);
  } catch (const std::system_error& error) {
    problem = error.what();
  }
  if (!problem.empty()) {
    FLog.LogEvent(problem);
    if (saved) FView.ShowMessage(problem);
    else FView.Explain(problem);
  }
  if (saved) {
    FView.SetLabelInfo2("Saved: " + fileName);
    FLog.LogEvent("Saved JPG");
  } else {
    FView.ShowSaveFailed("Error saving file: " + fileName);
    FLog.LogEvent("Failed to save JPG");
  }
  return saved;
}

// The red band's map position (a single picture's own), shifted by the crop
// the picture was cut to; none when the input has none or it is not wanted.
std::optional<kel::TGeoreference> TOrbicastProcessor::MapPosition() {
  if (!FSettings.WriteMapPosition()) return std::nullopt;
  const std::optional<kel::TGeoreference> whole = kel::ReadGeoreference(FRun.mapSource);
  if (!whole) return std::nullopt;
  FLog.LogEvent("Map position read from " + FRun.mapSource);
  return kel::CroppedGeoreference(*whole, FRun.origin.Left, FRun.origin.Top);
}

void TOrbicastProcessor::DelayedDisplay() {
  FLog.LogEvent("Displaying image");
  FView.ShowPicture(FBitmap);
  FView.CentreImage();
}

}  // namespace orbicast
