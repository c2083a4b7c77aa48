// The shared limits of a batch as a file (--limits-out, --limits-from), so
// that they are measured once and every later run or every shard of a
// scheduler applies the same ones. JSON: per channel the reflectances, which
// a run applies, and the digital numbers they are at the scale of the first
// input counted; the per-mille limits; the inputs counted and left out.
#pragma once

#include "products/Reflectance.h"
#include "settings/Rendering.h"

#include <optional>
#include <string>
#include <vector>

namespace orbicast {

struct TLimitsRecord {
  TReflectanceLimits Limits;
  int LowPerMille = 0, HighPerMille = 0;
  kel::TBandScale Scale;                // of the first input counted
  std::vector<std::string> LeftOut;    // inputs that could not be read
};

// Writes the record whole or not at all; the reason when it could not.
std::optional<std::string> WriteLimitsFile(const std::string& path, const TLimitsRecord& record);

// The limits a file holds. Throws std::invalid_argument naming the file
// and what is wrong with it.
TReflectanceLimits ReadLimitsFile(const std::string& path);

}  // namespace orbicast
