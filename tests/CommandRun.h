// Runs a headless command as scripts do: its arguments passed as bytes (no
// shell), its standard output and standard error kept apart. Several may run
// at once: each is started by its constructor and waited for by Wait.
#pragma once

#include "TestFolder.h"

#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// What a command gets besides its arguments.
struct CommandSetup {
  std::string standardInput;  // a file read as standard input; empty: the test's own
  // Variables set (a value) or removed (none); the rest as the test has them.
  std::map<std::string, std::optional<std::string>> environment;
};

struct CommandResult {
  int exitCode = -1;  // -1 when a signal ended it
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
    posix_spawn_file_actions_addopen(&actions, 1, FOutput.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, FErrors.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = posix_spawn(&FChild, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("Cannot start " + arguments[0]);
  }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
  ~RunningCommand() {
    if (FChild > 0) waitpid(FChild, nullptr, 0);
  }

  CommandResult Wait() {
    int status = 0;
    waitpid(FChild, &status, 0);
    FChild = 0;
    CommandResult result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadWholeFile(FOutput.path());
    result.err = ReadWholeFile(FErrors.path());
    return result;
  }

 private:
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
