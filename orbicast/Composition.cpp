// The picture drawn channel by channel as the channels load, saved as a JPEG,
// and shown at the end when the display is delayed.
#include "OrbicastProcessor.h"

#include "ChannelImageStretch.h"
#include "core/OutputLock.h"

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
      BuildChannelLut(binding.image.get(), FSettings, binding.limits, binding.lut, [this] { FView.Beep(); });
  if (mode < 0 || mode > 3) return;

  FLog.LogEvent("Calling DisplayBitmap");
  DisplayBitmap(FBitmap, FrDIB.get(), FgDIB.get(), FbDIB.get(), mode, FrLUT, FgLUT, FbLUT);
  FView.PictureChanged(FBitmap);
  FView.KeepResponsive();
  const std::string limitsLine = ChannelLimitsLine(FredLimits, FgreenLimits, FblueLimits);
  FView.SetLabelInfo(limitsLine);
  FLog.LogEvent(limitsLine);
  FView.CentreImage();
}

bool TOrbicastProcessor::SaveStep(const std::string& fileName) {
  FLog.LogEvent("Saving JPG to " + fileName);
  FView.SetLabelInfo2("Saving JPG file...");
  bool saved = false;
  try {
    const kel::TOutputLock lock(fileName);  // another run writing the same name finishes first
    saved = SavePictureReplacing(FBitmap, FIF_JPEG, fileName, JpegSaveFlags(FSettings.JPEGSaveQuality()),
                                 FRun.inputs);
  } catch (const std::system_error& error) {
    FView.Explain(error.what());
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

void TOrbicastProcessor::DelayedDisplay() {
  FLog.LogEvent("Displaying image");
  FView.ShowPicture(FBitmap);
  FView.CentreImage();
}

}  // namespace orbicast
