/*
 * Builds the tables of the selected channels and draws them into the shared picture, either within
 * the call or on one thread behind it. The thread behind reads the tables and images while the run
 * goes on, and passes a row gate as it finishes with rows. So that these are not changed under it,
 * PrepareDisplay first waits for the drawing before. An error on that thread is kept and rethrown
 * by the next Finish.
 */
#include "conversion/PictureDrawing.h"

#include "conversion/Channels.h"
#include "conversion/PictureComposition.h"
#include "conversion/Rendering.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

namespace orbicast {
namespace {

// Rows drawn between passes of the gate: a decoded tile waits for the rows
// it goes to, and a tile row is 1024 rows.
constexpr std::int32_t kRowsPerPass = 128;

}  // namespace

void TPictureDrawing::PrepareDisplay(int mode, FIBITMAP* const images[3], TConversionRun& run,
                                     const TChannelCounts* counted, kel::TRowGate* rowsRead) {
  // Must come first: an earlier drawing may still read the tables rebuilt below, and assigning to
  // a std::thread that is still joinable ends the program.
  Finish();
  run.Say(kel::TStatusLine::Main, "Preparing for display...");
  for (int channel = kRedChannel; channel <= kBlueChannel; ++channel) {
    if (!Selects(mode, channel)) continue;
    TChannel& built = FChannels[channel - 1];
    const kel::TBandScale& scale = run.Scales[channel - 1];
    // Limits are counted from the samples only when the rendering options give no table. The
    // counts passed in belong to a single channel, so mode 0 does not use them.
    if (!BuildRenderedLut(run.Options, channel - 1, scale, run.Level2A, built.Limits, built.Lut))
      run.Clouds.BuildChannelLut(channel, images[channel - 1], run.Origin, run.Options, built.Limits, built.Lut,
                                 [&run] { run.Tell(kel::TNotice::Beep, {}); }, mode == channel ? counted : nullptr);
    if (run.Options.Pool)
      run.Options.Pool->Add(channel - 1, run.Clouds.CountsToPool(images[channel - 1], run.Origin), scale);
  }
  if (mode < 0 || mode > 3) return;

  run.Log.LogEvent("Calling DisplayBitmap");
  Draw(mode, images, run, mode == 0 ? nullptr : rowsRead);
  const std::string rendering = RenderingSuffix(run.Options);
  const std::string limitsLine = ChannelLimitsLine(FChannels[0].Limits, FChannels[1].Limits, FChannels[2].Limits) +
                                 (rendering.empty() ? "" : "   (" + rendering + ")");
  run.Say(kel::TStatusLine::Main, limitsLine);
  run.Log.LogEvent(limitsLine);
  for (const std::string& line : run.Clouds.LinesAfterLimits(mode)) {
    run.Say(kel::TStatusLine::Main, line);
    run.Log.LogEvent(line);
  }
}

void TPictureDrawing::Draw(int mode, FIBITMAP* const images[3], TConversionRun& run, kel::TRowGate* rowsRead) {
  // The image pointers are captured by value because the thread may outlive the caller's array.
  // The bitmaps themselves must live until Finish or Wait returns.
  const auto draw = [this, mode, red = images[0], green = images[1], blue = images[2]](kel::TRowGate* gate) {
    // Held for the whole drawing and released before PictureChanged is told, so a view that reacts
    // to it can take its shared lock.
    const std::unique_lock<std::shared_mutex> drawing(FPicture.Lock);
    const TChannelDrawing rows(FPicture.Picture, red, green, blue, mode, FChannels[0].Lut, FChannels[1].Lut,
                               FChannels[2].Lut, FOverFirstPicture);
    if (!gate) {
      rows.AllRows();
      return;
    }
    for (std::int32_t first = 0; first < rows.Height(); first += kRowsPerPass) {
      rows.Rows(first, std::min(rows.Height(), first + kRowsPerPass));
      // The last pass may go beyond the picture: 300 rows give 128, 256 and 384.
      gate->Pass(first + kRowsPerPass);
    }
  };
  if (!rowsRead) {
    draw(nullptr);
    run.Progress.PictureChanged();
    return;
  }
  // One thread is enough: the decoders take the other cores, and the
  // drawing keeps ahead of the tiles that wait for its rows.
  rowsRead->Close();
  kel::TJobProgress& progress = run.Progress;
  try {
    FBehind = std::thread([this, draw, rowsRead, &progress] {
      try {
        draw(rowsRead);
      } catch (...) {
        FBehindFailure = std::current_exception();
      }
      // Opened after a failure too, or a decoder waiting for rows that are never passed would
      // hang.
      rowsRead->Open();
      if (!FBehindFailure) progress.PictureChanged();
    });
  } catch (const std::system_error&) {  // no thread to be had: drawn here
    rowsRead->Open();
    draw(nullptr);
    run.Progress.PictureChanged();
  }
}

void TPictureDrawing::Wait() {
  if (FBehind.joinable()) FBehind.join();
}

void TPictureDrawing::Finish() {
  Wait();
  // The exchange empties the stored error, so it is thrown once and does not stop a later run.
  if (FBehindFailure) std::rethrow_exception(std::exchange(FBehindFailure, nullptr));
}

}  // namespace orbicast
