// The three channels of the picture, numbered as they are loaded.
#pragma once

namespace orbicast {

enum TChannel { kRedChannel = 1, kGreenChannel = 2, kBlueChannel = 3 };

// "Red", "Green", "Blue"; empty for any other number.
const char* ChannelName(int channel);

// True when a drawing mode (0 all, else one channel's number) takes `channel`.
inline bool Selects(int mode, int channel) { return mode == 0 || mode == channel; }

}  // namespace orbicast
