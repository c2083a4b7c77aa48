/*
 * Rounds through snprintf rather than cutting digits: 2.346 with 2 decimals gives 2.35 in the C
 * locale.
 */
#include "core/NumberFormat.h"

#include <cstdio>

namespace kel {

std::string FormatFixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);  // follows LC_NUMERIC
  return text;
}

}  // namespace kel
