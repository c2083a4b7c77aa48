// Ctrl+C, SIGTERM and SIGHUP stop both commands within moments, while they
// decode, while they wait for another writer's lock (of an output or of the
// report) and while they write, with the exit status of the signal (130,
// 143, 129): nothing is written, no hidden temporary or lock file is left,
// an older output stays as it was, and the files after it in the batch are
// not started. A command started with SIGINT ignored (in the background)
// carries on, and one whose standard output closes (| head) too.
#include "BandSetGenerator.h"
#include "CommandRun.h"
#include "LongRunSet.h"
#include "TestFolder.h"
#include "core/OutputLock.h"
#include "core/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace {

const std::string kTile = "T30VVH_20190101T112451";
constexpr auto kPatience = std::chrono::seconds(60);

struct Command {
  const char* name;
  std::string program;
  std::vector<std::string> options;
  const char* outputEnding;
  const char* writing;  // the status text of the write
  // The status text said before the command waits for the output's lock:
  // the converter takes it to save, the merge (which writes while the bands
  // decode) before it decodes.
  const char* beforeTheLock;
};

const Command kCommands[] = {
    {"orbicast-cli", ORBICAST_CLI, {"--quality=superb"}, "-processed.jpg", "Saving JPG file...", "Saving JPG file..."},
    {"trimerge-cli", TRIMERGE_CLI, {"--tiff"}, "_48.tif", "Saving...this will take some time!", "Processing red"},
};

const TestFolder& BigSet() { return LongRunSet(kTile); }

bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Stops the command the moment its output shows `text`, hands it `signal`
// and lets it go on: the signal lands in the stage that printed the text.
void SignalWhenShown(RunningCommand& running, const std::string& text, int signal,
                     std::chrono::milliseconds after = {}) {
  ASSERT_TRUE(WaitUntil([&] { return running.OutputSoFar().find(text) != std::string::npos; })) << text;
  std::this_thread::sleep_for(after);
  kill(running.Pid(), SIGSTOP);
  kill(running.Pid(), signal);
  kill(running.Pid(), SIGCONT);
}

// True once /proc/locks shows a process waiting for a lock of the file.
bool SomeoneWaitsForALockOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::istringstream locks(ReadWholeFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Runs the command with its standard output a pipe that nobody reads any
// more, SIGPIPE at its default as a shell leaves it; its wait status, or a
// kill after kPatience.
int RunIntoAClosedPipe(const std::vector<std::string>& arguments) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[0]);
  close(ends[1]);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

class Interrupts : public ::testing::TestWithParam<Command> {
 protected:
  // An output folder with an older output, and a second set that comes
  // after the first in the batch.
  void SetUp() override {
    older = outputs / (kTile + GetParam().outputEnding);
    outputs.WriteText(kel::FileNameOf(older), "older output");
    fixtures::WriteBandSet(later.path(), 40, 30, {"B02", "B03", "B04"}, "T31UDQ_20200101T105021");
  }
  std::vector<std::string> Arguments(std::vector<std::string> more) const {
    std::vector<std::string> arguments{GetParam().program};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.insert(arguments.end(), {"--output-dir", outputs.path(), BigSet() / (kTile + "_B03.jp2"),
                                       later / "T31UDQ_20200101T105021_B03.jp2"});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  void ExpectNothingWritten(const CommandResult& result, int signal) const {
    EXPECT_EQ(result.exitCode, 128 + signal) << result.out << result.err;
    // Neither set's output (the next one's was not started), no temporary, no lock.
    EXPECT_EQ(outputs.Names(), std::vector<std::string>{kel::FileNameOf(older)});
    EXPECT_EQ(ReadWholeFile(older), "older output");
  }

  TestFolder outputs, later;
  std::string older;
};

TEST_P(Interrupts, WhileDecodingNothingIsWritten) {
  // SIGHUP: the terminal or ssh session of the run closed.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    RunningCommand running(Arguments({}));
    const char* band = GetParam().name == std::string("orbicast-cli") ? "Reading Green channel..." : "Processing green";
    SignalWhenShown(running, band, signal);
    ExpectNothingWritten(running.Wait(), signal);
  }
}

TEST_P(Interrupts, WhileWritingNothingIsWritten) {
  // The progress line's 90 lies inside the write (the last sixth of the run).
  RunningCommand running(Arguments({"--progress"}));
  SignalWhenShown(running, "...90", SIGINT);
  ExpectNothingWritten(running.Wait(), SIGINT);
}

TEST_P(Interrupts, WhileWaitingForAnotherWritersLockNothingIsWritten) {
  CommandResult result;
  {
    const kel::TOutputLock held(older);  // another writer of the same output
    RunningCommand running(Arguments({}));
    SignalWhenShown(running, GetParam().beforeTheLock, SIGTERM, std::chrono::milliseconds(500));
    result = running.Wait();
  }
  ExpectNothingWritten(result, SIGTERM);
}

TEST_P(Interrupts, IgnoredAtStartSigintIsLeftAlone) {
  RunningCommand running(Arguments({}), {{}, {}, TInterrupts::Ignored});
  const char* band = GetParam().name == std::string("orbicast-cli") ? "Reading Green channel..." : "Processing green";
  SignalWhenShown(running, band, SIGINT);
  const CommandResult result = running.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(kel::FileExists(older) && ReadWholeFile(older) != "older output") << "written";
}

// Another worker holds the report's lock and does not let go: a signal ends
// the wait for it, and the command exits with the signal's status.
TEST_P(Interrupts, WhileWaitingForTheReportsLockASignalEndsTheWait) {
  const TestFolder reports;
  const std::string report = reports.WriteText("report.jsonl", "");
  const int holder = open(report.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(holder, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_SETLK, &lock), 0);
  RunningCommand running({GetParam().program, "-q", "--output-dir", outputs.path(), "--report", report,
                          later / "T31UDQ_20200101T105021_B03.jp2"});
  EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsForALockOf(report); })) << "the record waits for the lock";
  kill(running.Pid(), SIGTERM);
  const CommandResult result = running.WaitAtMost(kPatience);
  close(holder);
  EXPECT_EQ(result.exitCode, 128 + SIGTERM) << "signal " << result.signal << "\n" << result.err;
  EXPECT_EQ(ReadWholeFile(report), "") << "no record written past the other worker's lock";
}

// cmd | head: once the reader of standard output has gone, the progress
// ends there, and the run goes on to its result and its records.
TEST_P(Interrupts, AClosedStandardOutputEndsTheProgressNotTheRun) {
  const TestFolder reports;
  const std::string report = reports / "report.jsonl";
  for (const char* progress : {"--progress", "--threads=1"}) {
    SCOPED_TRACE(progress);
    std::filesystem::remove(report);
    const std::string input = later / "T31UDQ_20200101T105021_B03.jp2";
    const int status = RunIntoAClosedPipe(
        {GetParam().program, progress, "--output-dir", outputs.path(), "--report", report, input, input});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "exit status");
    EXPECT_EQ(Lines(ReadWholeFile(report)), 2u) << ReadWholeFile(report);
    EXPECT_NE(ReadWholeFile(report).find("\"status\": \"written\""), std::string::npos) << ReadWholeFile(report);
  }
}

INSTANTIATE_TEST_SUITE_P(BothCommands, Interrupts, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name[0] == 'o' ? "Orbicast" : "Trimerge"); });

}  // namespace
