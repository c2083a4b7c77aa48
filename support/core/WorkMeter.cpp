/*
 * Maps the fractions a step reports onto its share of the whole run, and hands them to callbacks
 * that a meter and its parts share.
 */
#include "core/WorkMeter.h"

#include <algorithm>
#include <utility>

namespace kel {

TWorkMeter::TWorkMeter(TReport report, TCancelCheck cancelled)
    : FShared(std::make_shared<TShared>(TShared{std::move(report), std::move(cancelled)})) {}

void TWorkMeter::Done(double fraction) const {
  if (!FShared || !FShared->report) return;
  FShared->report(FFrom + (FTo - FFrom) * std::clamp(fraction, 0.0, 1.0));
}

bool TWorkMeter::Cancelled() const { return FShared && FShared->cancelled && FShared->cancelled(); }

void TWorkMeter::StopIfCancelled() const {
  if (Cancelled()) throw TCancelledError();
}

TWorkMeter TWorkMeter::Part(double from, double to) const {
  TWorkMeter part(*this);
  // Both ends come from this meter's own range: Part(0.5, 1) of a meter over 0.2 to 0.6 covers 0.4
  // to 0.6.
  part.FFrom = FFrom + (FTo - FFrom) * from;
  part.FTo = FFrom + (FTo - FFrom) * to;
  return part;
}

}  // namespace kel
