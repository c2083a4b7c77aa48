/*
 * Keeps one cancel question per thread and one for the process, each replaced by a TRemoteCancel
 * and put back by its destructor, so those of one reach must end in reverse order, and a
 * ThisThread one on its own thread.
 */
#include "sources/RemoteCancel.h"

#include <atomic>
#include <utility>

namespace kel {
namespace {

using TQuestion = std::shared_ptr<const std::function<bool()>>;

thread_local TQuestion ThreadQuestion;
TQuestion ProcessQuestion;  // read and swapped with std::atomic_load/store

// No question and an empty function both mean not cancelled.
bool Says(const TQuestion& question) { return question && *question && (*question)(); }

}  // namespace

TRemoteCancel::TRemoteCancel(std::function<bool()> cancelled, EReach reach) : FReach(reach) {
  auto question = std::make_shared<const std::function<bool()>>(std::move(cancelled));
  if (reach == EReach::ThisThread) {
    FPrevious = std::exchange(ThreadQuestion, question);
  } else {
    FPrevious = std::atomic_exchange(&ProcessQuestion, TQuestion(question));
  }
}

TRemoteCancel::~TRemoteCancel() {
  if (FReach == EReach::ThisThread) {
    ThreadQuestion = FPrevious;
  } else {
    std::atomic_store(&ProcessQuestion, FPrevious);
  }
}

// The loaded pointer keeps the process's question alive while it runs, even if another thread
// swaps it out.
bool RemoteReadCancelled() { return Says(ThreadQuestion) || Says(std::atomic_load(&ProcessQuestion)); }

}  // namespace kel
