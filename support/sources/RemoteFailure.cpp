/*
 * Keeps the last remote failure of each thread, and two counts shared by the whole process;
 * failures enter both through NoteRemoteFailure.
 */
#include "sources/RemoteFailure.h"

#include <atomic>

namespace kel {
namespace {
thread_local std::optional<TRemoteFailure> LastFailure;
std::atomic<unsigned> Temporaries{0};
std::atomic<unsigned> Lastings{0};
}  // namespace

unsigned TemporaryRemoteFailures() { return Temporaries; }
unsigned LastingRemoteFailures() { return Lastings; }

std::optional<TRemoteFailure> LastRemoteFailure() { return LastFailure; }

void ClearLastRemoteFailure() { LastFailure.reset(); }

void NoteRemoteFailure(const TRemoteFailure& failure) {
  LastFailure = failure;
  // A cancelled failure raises neither count, yet it still replaces the thread's last failure.
  if (failure.Temporary()) ++Temporaries;
  // Lasting is compared directly because TRemoteFailure has no method for it.
  if (failure.Kind == ERemoteFailure::Lasting) ++Lastings;
}

TRemoteFailure RemoteFailure(ERemoteFailure kind, const std::string& shownUrl, const std::string& reason) {
  return {kind, reason, "cannot read " + shownUrl + ": " + reason};
}

}  // namespace kel
