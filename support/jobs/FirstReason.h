// Passes a run's reports on to its front, keeping the first reason told: a
// failed run's result gives it (a batch report, say).
#pragma once

#include "jobs/JobProgress.h"

#include <string>

namespace kel {

class TFirstReason final : public TJobProgress {
 public:
  explicit TFirstReason(TJobProgress& front) : FFront(front) {}

  // The first reason told, else `otherwise`.
  std::string Reason(const std::string& otherwise) const { return FReason.empty() ? otherwise : FReason; }

  void Stage(const TStage& stage) override { FFront.Stage(stage); }
  void Fraction(double done) override { FFront.Fraction(done); }
  void PictureChanged() override { FFront.PictureChanged(); }
  void Notice(const TNotice& notice) override {
    if (notice.Kind == TNotice::Reason && FReason.empty()) FReason = notice.Text;
    FFront.Notice(notice);
  }
  bool Cancelled() const override { return FFront.Cancelled(); }

 private:
  TJobProgress& FFront;
  std::string FReason;
};

}  // namespace kel
