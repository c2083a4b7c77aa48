#include "sources/RemoteFailure.h"

namespace kel {
namespace {
thread_local std::optional<TRemoteFailure> LastFailure;
}  // namespace

std::optional<TRemoteFailure> LastRemoteFailure() { return LastFailure; }

void ClearLastRemoteFailure() { LastFailure.reset(); }

void NoteRemoteFailure(const TRemoteFailure& failure) { LastFailure = failure; }

}  // namespace kel
