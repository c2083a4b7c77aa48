// Orbicast's settings as the setup dialog last stored them, for the headless
// command's --saved: read from the program's settings key, never written.
#pragma once

#include "settings/ConversionSettings.h"

namespace orbicast {

// Values the dialog would show: a stored number outside its range is held to
// the nearest end, a quality index that names no item selects none (which
// saves as "Superb"), anything unreadable keeps its first-start value.
TSettingValues ReadSavedSettings();

}  // namespace orbicast
