/*
 * Forks a child, points its standard streams at files, applies the resource limits and execs the
 * program, while the parent polls until the child ends or the deadline passes. The wait status
 * then becomes an exit code or a signal, and the captured text is read back from the files once
 * the child has been reaped.
 */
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
[[noreturn]] void StartChild(const std::vector<char*>& argv, const TRunLimits& limits, int output, int errors,
                             const char* folder) {
  // The descriptors are opened close-on-exec, but dup2 clears that flag on its copies, so the
  // program inherits just the standard streams.
  dup2(output, STDOUT_FILENO);
  dup2(errors >= 0 ? errors : output, STDERR_FILENO);
  if (folder && chdir(folder) != 0) _exit(126);
  if (limits.AddressSpace) {
    const rlimit space{limits.AddressSpace, limits.AddressSpace};
    setrlimit(RLIMIT_AS, &space);
  }
  if (limits.FileSize) {
    signal(SIGXFSZ, SIG_IGN);  // kept across exec
    const rlimit size{limits.FileSize, limits.FileSize};
    setrlimit(RLIMIT_FSIZE, &size);
  }
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // No PATH search is made, and a relative program path resolves from the folder entered above.
  // execv returns only on failure, which the parent then sees as exit code 127.
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for the child, killing it at the deadline; its resource use is kept.
int WaitWithDeadline(pid_t child, double seconds, TRunResult& result) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  int status = 0;
  rusage usage{};
  // With WNOHANG, wait4 gives 0 while the child still runs.
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      result.TimedOut = true;
      // This wait blocks, so the killed child is reaped and its usage filled in.
      wait4(child, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Linux reports ru_maxrss in kilobytes: 2048 becomes 2097152 bytes.
  result.PeakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status;
}

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TRunResult RunBounded(const std::vector<std::string>& arguments, const TRunLimits& limits,
                      const std::string& outputPath) {
  return RunBounded(arguments, limits, outputPath, {});
}

TRunResult RunBounded(const std::vector<std::string>& arguments, const TRunLimits& limits,
                      const std::string& outputPath, const TRunPlace& place) {
  TRunResult result;
  // Built before the fork, since allocating is not async-signal-safe; the pointers borrow from
  // `arguments`.
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) return result;
  const int errors = place.ErrorPath.empty()
                         ? -1
                         : open(place.ErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t child = fork();
  if (child == 0) StartChild(argv, limits, output, errors, place.Folder.empty() ? nullptr : place.Folder.c_str());
  close(output);
  if (errors >= 0) close(errors);
  if (child < 0) return result;
  result.Started = true;
  const int status = WaitWithDeadline(child, limits.Seconds, result);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  // After a timeout Signal stays 0, because the SIGKILL came from here.
  if (WIFSIGNALED(status) && !result.TimedOut) result.Signal = WTERMSIG(status);
  result.Output = ReadBack(outputPath);
  if (errors >= 0) result.Errors = ReadBack(place.ErrorPath);
  return result;
}
