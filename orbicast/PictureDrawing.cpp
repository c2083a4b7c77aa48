/*
 * Builds tables and limits for the selected channels, draws with them while holding the picture's
 * lock, then notifies the view and reports the limits once the lock is free.
 */
#include "PictureDrawing.h"

#include "Channels.h"
#include "PictureComposition.h"

#include <mutex>

namespace orbicast {

void TPictureDrawing::PrepareDisplay(int mode, FIBITMAP* const images[3], TConversionRun& run) {
  run.Say(kel::TStatusLine::Main, "Preparing for display...");
  for (int channel = kRedChannel; channel <= kBlueChannel; ++channel)
    if (Selects(mode, channel))
      run.Clouds.BuildChannelLut(channel, images[channel - 1], run.Origin, run.Options, FChannels[channel - 1].Limits,
                                 FChannels[channel - 1].Lut, [&run] { run.Tell(kel::TNotice::Beep, {}); });
  if (mode < 0 || mode > 3) return;

  run.Log.LogEvent("Calling DisplayBitmap");
  {
    // Exclusive, so a paint, which reads under a shared lock, cannot see a half-drawn picture. The
    // block frees it before PictureChanged, since a repaint needs the same lock.
    const std::unique_lock<std::shared_mutex> drawing(FPicture.Lock);
    DisplayBitmap(FPicture.Picture, images[0], images[1], images[2], mode, FChannels[0].Lut, FChannels[1].Lut,
                  FChannels[2].Lut, FOverFirstPicture);
  }
  run.Progress.PictureChanged();
  // After mode 2 only green's limits are new; red's and blue's are shown as they last stood.
  const std::string limitsLine = ChannelLimitsLine(FChannels[0].Limits, FChannels[1].Limits, FChannels[2].Limits);
  run.Say(kel::TStatusLine::Main, limitsLine);
  run.Log.LogEvent(limitsLine);
  for (const std::string& line : run.Clouds.LinesAfterLimits(mode)) {
    run.Say(kel::TStatusLine::Main, line);
    run.Log.LogEvent(line);
  }
}

}  // namespace orbicast
