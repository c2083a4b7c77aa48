/*
 * Looks a channel's name up by number; the unused slot 0 keeps the index direct.
 */
#include "conversion/Channels.h"

namespace orbicast {

const char* ChannelName(int channel) {
  static const char* const names[] = {"", "Red", "Green", "Blue"};
  return channel >= kRedChannel && channel <= kBlueChannel ? names[channel] : "";
}

}  // namespace orbicast
