#include "sources/RemoteFailure.h"

namespace kel {
namespace {
thread_local std::optional<TRemoteFailure> LastFailure;
}  // namespace

std::optional<TRemoteFailure> LastRemoteFailure() { return LastFailure; }

void ClearLastRemoteFailure() { LastFailure.reset(); }

void NoteRemoteFailure(const TRemoteFailure& failure) { LastFailure = failure; }

TRemoteFailure RemoteFailure(ERemoteFailure kind, const std::string& shownUrl, const std::string& reason) {
  return {kind, reason, "cannot read " + shownUrl + ": " + reason};
}

}  // namespace kel
