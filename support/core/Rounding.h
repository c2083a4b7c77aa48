// Rounding to the nearest integer with an exact half going to the even
// neighbour (2.5 -> 2, 3.5 -> 4), as the histogram limits and the stretch
// tables require. Independent of the floating-point rounding mode.
#pragma once

#include <cmath>
#include <cstdint>

namespace kel {

inline std::int64_t RoundHalfToEven(double x) {
  const double below = std::floor(x);
  const double fraction = x - below;  // exact for every |x| < 2^52
  const auto whole = static_cast<std::int64_t>(below);
  if (fraction > 0.5) return whole + 1;
  if (fraction < 0.5) return whole;
  return whole % 2 == 0 ? whole : whole + 1;
}

}  // namespace kel
