#include "core/Interrupts.h"

#include <atomic>
#include <csignal>

namespace kel {
namespace {

std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

void OnInterrupt(int signal) {
  if (g_caught.exchange(signal) != 0) {
    // Asked twice: the default action, now.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

void Catch(int signal) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait (for another writer's lock, say) returns so that
  // its caller sees the request.
  action.sa_flags = 0;
  sigaction(signal, &action, nullptr);
}

bool Ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void CatchInterrupts() {
  if (!Ignored(SIGINT)) Catch(SIGINT);
  // A closed terminal or ssh session; nohup leaves it ignored, and so do we.
  if (!Ignored(SIGHUP)) Catch(SIGHUP);
  Catch(SIGTERM);
  // A reader of standard output that goes (| head) ends the progress, not
  // the run: writes to it fail with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
}

int CaughtInterrupt() { return g_caught.load(); }

int InterruptExitStatus() {
  const int signal = g_caught.load();
  return signal ? 128 + signal : 0;
}

}  // namespace kel
