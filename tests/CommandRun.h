// Runs a headless command as scripts do: its arguments passed as bytes (no
// shell), its standard output and standard error kept apart. Several may run
// at once: each is started by its constructor and waited for by Wait.
#pragma once

#include "TestFolder.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The signals a command starts with, as a shell gives them: SIGINT ignored
// for a command run in the background (and in a non-interactive script's
// background jobs), else the default.
enum class TInterrupts { Default, Ignored };

// What a command gets besides its arguments.
struct CommandSetup {
  std::string standardInput;  // a file read as standard input; empty: the test's own
  // Variables set (a value) or removed (none); the rest as the test has them.
  std::map<std::string, std::optional<std::string>> environment;
  TInterrupts interrupts = TInterrupts::Default;
  std::string workingFolder;  // empty: the test's own
};

struct CommandResult {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;     // the signal that ended it
  std::string out, err;
};

class RunningCommand {
 public:
  explicit RunningCommand(const std::vector<std::string>& arguments, const CommandSetup& setup = {}) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> variables = Environment(setup);
    std::vector<char*> envp;
    for (const auto& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!setup.standardInput.empty())
      posix_spawn_file_actions_addopen(&actions, 0, setup.standardInput.c_str(), O_RDONLY, 0);
    if (!setup.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.workingFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, FOutput.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, FErrors.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An ignored signal stays ignored across exec; a caught one goes back to its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t reset;
    sigemptyset(&reset);
    sigaddset(&reset, SIGINT);
    sigaddset(&reset, SIGTERM);
    sigaddset(&reset, SIGHUP);  // a test run under nohup would hand it on ignored
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (setup.interrupts == TInterrupts::Ignored) {
      sigdelset(&reset, SIGINT);
      posix_spawnattr_setsigdefault(&attributes, &reset);
      sigaction(SIGINT, &ignore, &previous);
    }
    const int error = posix_spawn(&FChild, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (setup.interrupts == TInterrupts::Ignored) sigaction(SIGINT, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("Cannot start " + arguments[0]);
  }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
  ~RunningCommand() {
    if (FChild > 0) waitpid(FChild, nullptr, 0);
  }

  pid_t Pid() const { return FChild; }
  // What it has written to its standard output so far.
  std::string OutputSoFar() const { return ReadWholeFile(FOutput.path()); }

  // Waits; a command still running after `limit` is killed (its result then
  // tells the signal), so a test never hangs on it.
  CommandResult WaitAtMost(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(FChild, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) kill(FChild, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Finished(status);
  }

  CommandResult Wait() {
    int status = 0;
    waitpid(FChild, &status, 0);
    return Finished(status);
  }

 private:
  CommandResult Finished(int status) {
    FChild = 0;
    CommandResult result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = ReadWholeFile(FOutput.path());
    result.err = ReadWholeFile(FErrors.path());
    return result;
  }

  static std::vector<std::string> Environment(const CommandSetup& setup) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
      const std::string text = *variable;
      if (setup.environment.count(text.substr(0, text.find('='))) == 0) variables.push_back(text);
    }
    for (const auto& [name, value] : setup.environment)
      if (value) variables.push_back(name + "=" + *value);
    return variables;
  }

  // Files outside the folders under test, so that they count as no stray file there.
  struct ScratchFile {
    TestFolder folder;
    std::string path() const { return folder / "stream"; }
  };
  ScratchFile FOutput, FErrors;
  pid_t FChild = 0;
};

inline CommandResult RunCommand(const std::vector<std::string>& arguments, const CommandSetup& setup = {}) {
  return RunningCommand(arguments, setup).Wait();
}
