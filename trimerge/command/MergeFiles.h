// What trimerge-cli's merge of one input reads and writes, for the checks
// made before a batch starts (core/RunFiles.h).
#pragma once

#include "core/RunFiles.h"
#include "merge/Merge.h"

#include <string>

namespace trimerge {

// Reads: the file given, the bands of its set (a product's zip or metadata
// and every granule's bands). Writes: the outputs, and beside them their
// side files and locks.
kel::TRunFiles MergeFilesOf(const std::string& file, const TMergeOptions& options);

}  // namespace trimerge
