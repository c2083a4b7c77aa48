// Cancelling remote reads: a run installs its "cancelled?" question for the
// time it reads, and every transfer asks it while it waits (every few tens
// of milliseconds, also while a server has not answered yet) and between
// retries, so Stop ends a run stuck on a silent server at once. A read
// given up this way fails as cancelled (RemoteFailure.h).
#pragma once

#include <functional>
#include <memory>

namespace kel {

class TRemoteCancel {
 public:
  // This thread only, or every thread of the process (for a run whose
  // decoders read on threads of their own).
  enum class EReach { ThisThread, Process };

  explicit TRemoteCancel(std::function<bool()> cancelled, EReach reach = EReach::ThisThread);
  ~TRemoteCancel();
  TRemoteCancel(const TRemoteCancel&) = delete;
  TRemoteCancel& operator=(const TRemoteCancel&) = delete;

 private:
  using TQuestion = std::shared_ptr<const std::function<bool()>>;
  EReach FReach;
  TQuestion FPrevious;
};

// Whether a question installed for this thread or the process says so.
bool RemoteReadCancelled();

}  // namespace kel
