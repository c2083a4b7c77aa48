// How a long piece of work (decoding a band, writing a file) tells how far
// it is and learns that it should stop. A job hands each step a meter for
// its share of the run; the step reports fractions of its own work and
// checks for a cancel between tiles, rows or strips.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

namespace kel {

// Thrown where a run stops because it was asked to; it unwinds to the job,
// which writes nothing further and reports the run as cancelled.
class TCancelledError : public std::runtime_error {
 public:
  TCancelledError() : std::runtime_error("Cancelled") {}
};

class TWorkMeter {
 public:
  using TReport = std::function<void(double fraction)>;
  using TCancelCheck = std::function<bool()>;

  // Reports nowhere and is never cancelled.
  TWorkMeter() = default;
  // `report` takes fractions of the whole from 0 to 1 and may be called from
  // several threads at once; `cancelled` likewise.
  TWorkMeter(TReport report, TCancelCheck cancelled);

  // `fraction` (0 to 1) of this meter's work is done.
  void Done(double fraction) const;
  bool Cancelled() const;
  // Whether anything can cancel it at all.
  bool Cancellable() const { return FShared && FShared->cancelled; }
  // Throws TCancelledError when cancelled.
  void StopIfCancelled() const;

  // A meter for the share [from, to] of this meter's work, sharing its cancel.
  TWorkMeter Part(double from, double to) const;

 private:
  struct TShared {
    TReport report;
    TCancelCheck cancelled;
  };
  std::shared_ptr<const TShared> FShared;
  double FFrom = 0, FTo = 1;
};

}  // namespace kel
