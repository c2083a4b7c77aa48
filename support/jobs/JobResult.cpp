#include "jobs/JobResult.h"

namespace kel {
namespace {

// Cancelled outranks Failed outranks Written: one failed granule fails the product.
int Rank(TJobResult::TStatus status) {
  switch (status) {
    case TJobResult::Cancelled: return 4;
    case TJobResult::Failed: return 3;
    case TJobResult::NotConverted: return 2;
    case TJobResult::Written: return 1;
    case TJobResult::NoInput: return 0;
  }
  return 0;
}

}  // namespace

void TJobResult::Add(const TJobResult& part) {
  if (Rank(part.Status) > Rank(Status)) Status = part.Status;
  Outputs.insert(Outputs.end(), part.Outputs.begin(), part.Outputs.end());
  if (Reason.empty()) {
    Reason = part.Reason;
    ErrorNumber = part.ErrorNumber;
  }
}

}  // namespace kel
