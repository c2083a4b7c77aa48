// The lock on an output name: one holder at a time, in this process and
// across processes, and nothing left beside the output once it is let go.
#include "TestFolder.h"
#include "core/Interrupts.h"
#include "core/OutputLock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kel::TOutputLock;

namespace {

// The two ends of a pipe, for a forked process to say where it is.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (pipe(ends) != 0) throw std::runtime_error("no pipe");
  }
  ~Pipe() {
    close(ends[0]);
    close(ends[1]);
  }
  void Say() const { (void)!write(ends[1], "x", 1); }
  bool Hear() const {
    char c;
    return read(ends[0], &c, 1) == 1;
  }
};

// True when /proc/locks shows a request waiting for a lock on the file with
// that inode ("-> FLOCK ..." lines name the inode after the device).
bool SomeoneWaitsOn(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string suffix = ":" + std::to_string(inode);
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") == std::string::npos) continue;
    std::istringstream fields(line);
    for (std::string field; fields >> field;)
      if (field.size() > suffix.size() && field.compare(field.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
  }
  return false;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

TEST(OutputLock, OneHolderAtATimeAndNothingLeftBehind) {
  TestFolder folder;
  const std::string output = folder / "scene-processed.jpg";
  {
    const TOutputLock held(output);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{".scene-processed.jpg.lock"});
    EXPECT_FALSE(TOutputLock::TryAcquire(output)) << "a second holder while the first holds it";
    EXPECT_TRUE(TOutputLock::TryAcquire(folder / "other-processed.jpg")) << "another name is another lock";
  }
  EXPECT_TRUE(folder.Names().empty());
  EXPECT_TRUE(TOutputLock::TryAcquire(output)) << "free again once let go";
  EXPECT_TRUE(folder.Names().empty());
}

TEST(OutputLock, AnotherProcessHoldingItKeepsUsOutAndItsLeftoverIsCleared) {
  TestFolder folder;
  const std::string output = folder / "scene_48.tif";
  const Pipe locked;
  const pid_t child = fork();
  if (child == 0) {
    const TOutputLock held(output);
    locked.Say();
    pause();  // killed holding it
    _exit(0);
  }
  ASSERT_GT(child, 0);
  ASSERT_TRUE(locked.Hear());
  EXPECT_FALSE(TOutputLock::TryAcquire(output));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // A killed holder leaves its empty lock file; the next holder takes it over
  // and removes it.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{".scene_48.tif.lock"});
  EXPECT_TRUE(TOutputLock::TryAcquire(output));
  EXPECT_TRUE(folder.Names().empty());
}

// A waiter that was already waiting on the lock file when the holder removed
// it must not count that removed file as the lock: a newcomer locks the new
// file of that name, and the two would write at once.
TEST(OutputLock, AWaiterWokenOnARemovedFileTakesTheLockAnew) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see the waiter";
  TestFolder folder;
  const std::string output = folder / "scene-processed.jpg";
  std::optional<TOutputLock> first(std::in_place, output);
  const ino_t firstFile = InodeOf(first->LockPath());

  std::promise<void> holding, release;
  std::thread waiter([&] {
    const TOutputLock second(output);
    holding.set_value();
    release.get_future().wait();
  });
  while (!SomeoneWaitsOn(firstFile)) std::this_thread::yield();
  first.reset();
  holding.get_future().wait();
  EXPECT_FALSE(TOutputLock::TryAcquire(output)) << "the waiter holds a lock that others see";
  release.set_value();
  waiter.join();
  EXPECT_TRUE(folder.Names().empty());
}

TEST(OutputLock, AFolderThatCannotBeWrittenIsToldWithTheLockFilesName) {
  try {
    const TOutputLock held("/nonexistent-folder/scene-processed.jpg");
    FAIL() << "locked in a folder that does not exist";
  } catch (const std::system_error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/.scene-processed.jpg.lock"), std::string::npos)
        << error.what();
  }
}

// A wait that no meter can cancel (it waits in the kernel) still ends when a
// signal asks the command to stop, instead of starting over.
TEST(OutputLock, ACaughtSignalEndsAWaitNothingElseCanCancel) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see the waiter";
  TestFolder folder;
  const std::string output = folder / "scene-processed.jpg";
  const TOutputLock held(output);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    kel::CatchInterrupts();
    try {
      const TOutputLock waited(output, kel::TWorkMeter{});
      _exit(1);
    } catch (const kel::TCancelledError&) {
      _exit(3);
    }
  }
  while (!SomeoneWaitsOn(InodeOf(held.LockPath()))) std::this_thread::yield();
  kill(child, SIGTERM);
  int status = 0;
  for (int i = 0; i < 6000 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(10000);  // at most a minute
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "the wait went on after SIGTERM";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "cancelled by the signal";
}
