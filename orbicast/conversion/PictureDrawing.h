// The picture drawn channel by channel as the channels load: each channel's
// limits and lookup table are built from its samples, then its bytes are
// drawn into the picture, and the limits line tells all six limits. The
// tables and limits stay from run to run: a channel that fails to load
// keeps its last ones.
#pragma once

#include "conversion/ChannelStretch.h"
#include "conversion/ConversionRun.h"
#include "conversion/Picture.h"
#include "core/RowGate.h"

#include <FreeImage.h>

#include <exception>
#include <thread>

namespace orbicast {

class TPictureDrawing {
 public:
  TPictureDrawing() = default;
  TPictureDrawing(const TPictureDrawing&) = delete;
  TPictureDrawing& operator=(const TPictureDrawing&) = delete;
  ~TPictureDrawing() { Wait(); }

  // PrepareDisplay: the channels that `mode` selects (0 all, 1 red, 2 green,
  // 3 blue) get their tables from `images` (index 0 red; absent ones are
  // skipped) and are drawn into the picture. `counted`: the one selected
  // channel's samples counted already. `rowsRead`: one channel is drawn
  // behind this call, on a thread of its own, from the top row down, the
  // gate passing each row once it is read; the run goes on meanwhile (the
  // next channel decoding) and Finish waits for it. The limits are told
  // before the drawing ends, the picture's change once it has.
  void PrepareDisplay(int mode, FIBITMAP* const images[3], TConversionRun& run,
                      const TChannelCounts* counted = nullptr, kel::TRowGate* rowsRead = nullptr);

  // Waits for a drawing behind the run; rethrows what stopped it.
  void Finish();
  // The same, keeping what stopped it (a run already ending on an error).
  void Wait();

  // Whether the picture holds a first picture that the run's channels draw
  // over, channel by channel, instead of starting from black.
  void SetOverFirstPicture(bool over) { FOverFirstPicture = over; }

  // The limits the channel (0 red, 1 green, 2 blue) was drawn with.
  const TChannelLimits& LimitsOf(int channel) const { return FChannels[channel].Limits; }

  TSharedPicture& Picture() { return FPicture; }
  const TSharedPicture& Picture() const { return FPicture; }

 private:
  struct TChannel {
    TChannelLimits Limits;
    TLut16to8 Lut{};
  };
  void Draw(int mode, FIBITMAP* const images[3], TConversionRun& run, kel::TRowGate* rowsRead);

  TChannel FChannels[3];
  TSharedPicture FPicture;
  bool FOverFirstPicture = false;
  std::thread FBehind;  // a drawing behind the run
  std::exception_ptr FBehindFailure;
};

}  // namespace orbicast
