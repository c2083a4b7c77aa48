// What the steps of a merge share: the bands by number, how a step tells
// the user, its timings, and what a set is merged from and into.
#pragma once

#include "merge/Merge.h"

#include "core/kelUtils.h"
#include "jobs/InputPlans.h"
#include "jobs/JobProgress.h"

#include <string>

namespace trimerge {

constexpr int kRed = 1, kGreen = 2, kBlue = 3;
constexpr unsigned kAllBands = 0b111;
// The share of a run that each band's decoding takes; writing takes the rest.
constexpr double kBandShare = 0.28;

inline const char* BandName(int band) {
  static const char* const names[] = {"", "red", "green", "blue"};
  return names[band];
}

inline unsigned BandBit(int band) { return 1u << (band - 1); }

inline void Say(kel::TJobProgress& progress, const std::string& text, kel::TStatusLine line = kel::TStatusLine::Main) {
  progress.Stage({line, text});
}

inline void Tell(kel::TJobProgress& progress, kel::TNotice::TKind kind, const std::string& text = {}) {
  progress.Notice({kind, text});
}

// A modal message after the reason a console prints under it.
inline void TellWhy(kel::TJobProgress& progress, const std::string& message, const std::string& reason) {
  Tell(progress, kel::TNotice::Reason, reason);
  Tell(progress, kel::TNotice::Message, message);
}

struct TTimes {
  kel::TDateTime start = 0, end = 0;
  double Seconds() const { return (end - start) * 86400.0; }
};

// What a set is merged from and into.
struct TSetJob {
  const std::string& inputName;
  const kel::TInputPlan& plan;
  std::string folder;
  const TMergeOptions& options;
};

}  // namespace trimerge
