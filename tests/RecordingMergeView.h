// A merge as Trimerge's window runs it, recorded: the choices it would take
// from its controls, and what it would show, in order.
#pragma once

#include "merge/Merge.h"
#include "RecordingProgress.h"

class RecordingMergeView : public RecordingProgress {
 public:
  explicit RecordingMergeView(trimerge::TSaveFormat format = trimerge::TSaveFormat::TIFF, bool beep = false)
      : format(format), beep(beep) {}

  trimerge::TMergeOptions Options() const {
    trimerge::TMergeOptions options;
    options.Format = format;
    options.BeepWhenDone = beep;
    options.ProductFalseColour = falseColour;
    return options;
  }

  trimerge::TSaveFormat format;
  bool beep;
  bool falseColour = false;
};

// Merges the set of `input` with the view's choices; the run's status.
inline kel::TJobResult::TStatus Merge(const std::string& input, RecordingMergeView& view) {
  return trimerge::MergeFile(input, view.Options(), view).Status;
}
