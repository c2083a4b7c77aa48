// Why reading a URL failed, and whether trying again later may work: the
// programs report an input that failed for a passing reason (a refused
// connection, a timeout, a body cut short, HTTP 429 or 5xx after retries)
// as temporary, so a batch system runs them again, and one that will fail
// the same way every time (404, 403, a server without byte ranges) as not.
// A read given up because the run was cancelled (RemoteCancel.h) is neither.
#pragma once

#include <optional>
#include <string>

namespace kel {

enum class ERemoteFailure { Temporary, Lasting, Cancelled };

struct TRemoteFailure {
  ERemoteFailure Kind = ERemoteFailure::Lasting;
  // Why, without the URL: for callers that name the input themselves.
  std::string Reason;
  // "cannot read URL: reason", the URL as the user gave it (never signed).
  std::string Message;

  bool Temporary() const { return Kind == ERemoteFailure::Temporary; }
  bool Cancelled() const { return Kind == ERemoteFailure::Cancelled; }
};

// The last failure of a remote open or read on this thread, for callers that
// read through GDAL or TInputBytes and see only a message: they ask here
// whether it was temporary. Cleared by the caller before the read it asks
// about.
std::optional<TRemoteFailure> LastRemoteFailure();

// How many remote reads of this process have failed for a passing reason,
// and for a lasting one: a run that reads on several threads (the JPEG 2000
// decoders) compares the counts before and after to tell a temporary failure.
unsigned TemporaryRemoteFailures();
unsigned LastingRemoteFailures();

TRemoteFailure RemoteFailure(ERemoteFailure kind, const std::string& shownUrl, const std::string& reason);
void ClearLastRemoteFailure();
void NoteRemoteFailure(const TRemoteFailure& failure);

}  // namespace kel
