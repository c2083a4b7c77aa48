// Kills a write part way through: `work` runs in a child process and calls
// the function it is given at the moment it wants to die (halfway through a
// file, say); the parent then kills it with SIGKILL, which no program can
// catch or clean up after.
#pragma once

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

// True when the child reached that moment and died of SIGKILL there.
inline bool KillWhileWriting(const std::function<void(const std::function<void()>& dieHere)>& work) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(ready[0]);
    work([&ready] {
      const char byte = 1;
      if (write(ready[1], &byte, 1) == 1)
        for (;;) pause();
    });
    _exit(0);  // never reached the moment: the parent sees no byte
  }
  close(ready[1]);
  char byte = 0;
  const bool reached = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (reached) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
