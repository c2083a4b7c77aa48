#include "BoundedRun.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const std::vector<char*>& argv, const TRunLimits& limits, int output) {
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  if (limits.AddressSpace) {
    const rlimit space{limits.AddressSpace, limits.AddressSpace};
    setrlimit(RLIMIT_AS, &space);
  }
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for the child, killing it at the deadline; its resource use is kept.
int WaitWithDeadline(pid_t child, double seconds, TRunResult& result) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      result.TimedOut = true;
      wait4(child, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.PeakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status;
}

}  // namespace

TRunResult RunBounded(const std::vector<std::string>& arguments, const TRunLimits& limits,
                      const std::string& outputPath) {
  TRunResult result;
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) return result;
  const pid_t child = fork();
  if (child == 0) StartChild(argv, limits, output);
  close(output);
  if (child < 0) return result;
  result.Started = true;
  const int status = WaitWithDeadline(child, limits.Seconds, result);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status) && !result.TimedOut) result.Signal = WTERMSIG(status);
  std::ifstream in(outputPath, std::ios::binary);
  result.Output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}
