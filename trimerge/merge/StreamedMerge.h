// The streamed path of a merge: three JPEG 2000 bands decoded tile row by
// tile row while the rows they complete are written.
#pragma once

#include "merge/MergeSteps.h"

#include "core/WorkMeter.h"
#include "jobs/FirstReason.h"
#include "jobs/JobResult.h"

#include <optional>

namespace trimerge {

// Merges a set of three grey 16-bit JPEG 2000 bands of one grid in strips:
// the bands decode tile row by tile row across the three while the rows
// they complete are deflated and written. None, having said nothing, when
// the set is not such a set or no format is chosen: the whole-band path
// then merges it (and tells what is wrong with it).
std::optional<kel::TJobResult> MergeStreamed(const TSetJob& job, kel::TFirstReason& progress,
                                             const kel::TWorkMeter& meter);

}  // namespace trimerge
