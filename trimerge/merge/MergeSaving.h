// Saving a merged picture in the chosen format, under the lock on its name
// and with its map position, and telling the user how that went.
#pragma once

#include "merge/MergeSteps.h"

#include "core/WorkMeter.h"
#include "image/SafeSave.h"
#include "image/Tiff48Writer.h"
#include "jobs/JobResult.h"
#include "jobs/FirstReason.h"
#include "jobs/OutputSaving.h"

#include <FreeImage.h>

#include <functional>
#include <string>

namespace trimerge {

struct TFormatChoice {
  TSaveFormat format;
  const char* ending;
  FREE_IMAGE_FORMAT fif;
  int flags;
  const char* doneCaption;
};

extern const TFormatChoice kPng;
extern const TFormatChoice kTiff;

const TFormatChoice* ChoiceOf(TSaveFormat format);

// Writes the picture in `choice` beside `output` and renames it into place,
// the TIFF with `tiffTags`.
using TPictureWrite = std::function<kel::TSaveResult(const TFormatChoice& choice, const std::string& output,
                                                     const kel::TMoreTiffTags& tiffTags, const kel::TWorkMeter& meter)>;

// What writing a set did: the outcome in the chosen format (none chosen:
// nothing written), and how long each format took.
struct TWritten {
  const TFormatChoice* choice = nullptr;
  kel::TSaveOutcome outcome;
  TTimes png, tiff;
};

// Writes the merged picture in the chosen format.
TWritten WriteChosen(const TPictureWrite& write, const TSetJob& job, const kel::TWorkMeter& meter);

// Tells the user how writing went, and leaves the timings in the status
// line's hint.
kel::TJobResult ReportWritten(kel::TJobProgress& progress, const TWritten& written, const TSetJob& job,
                              const TTimes& load);

// A set whose bands did not all merge: nothing was written.
kel::TJobResult NotMerged(const TSetJob& job, kel::TFirstReason& progress);

}  // namespace trimerge
