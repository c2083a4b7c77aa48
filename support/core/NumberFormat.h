// Numbers as the programs print them.
#pragma once

#include <string>

namespace kel {

// A number with a fixed count of decimals, using the decimal separator of
// the user's locale (as set by setlocale) and no digit grouping.
std::string FormatFixed(double value, int decimals);

}  // namespace kel
