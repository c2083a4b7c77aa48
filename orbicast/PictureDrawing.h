// The picture drawn channel by channel as the channels load: each channel's
// limits and lookup table are built from its samples, then its bytes are
// drawn into the picture, and the limits line tells all six limits. The
// tables and limits stay from run to run: a channel that fails to load
// keeps its last ones.
#pragma once

#include "ChannelStretch.h"
#include "ConversionRun.h"
#include "Picture.h"

#include <FreeImage.h>

namespace orbicast {

class TPictureDrawing {
 public:
  // PrepareDisplay: the channels that `mode` selects (0 all, 1 red, 2 green,
  // 3 blue) get their tables from `images` (index 0 red; absent ones are
  // skipped) and are drawn into the picture.
  void PrepareDisplay(int mode, FIBITMAP* const images[3], TConversionRun& run);

  // Whether the picture holds a first picture that the run's channels draw
  // over, channel by channel, instead of starting from black.
  void SetOverFirstPicture(bool over) { FOverFirstPicture = over; }

  TSharedPicture& Picture() { return FPicture; }
  const TSharedPicture& Picture() const { return FPicture; }

 private:
  struct TChannel {
    TChannelLimits Limits;
    TLut16to8 Lut{};
  };
  TChannel FChannels[3];
  TSharedPicture FPicture;
  bool FOverFirstPicture = false;
};

}  // namespace orbicast
