// Ctrl+C and SIGTERM stop both commands within moments, while they decode,
// while they wait for another writer's lock and while they write, with the
// exit status of the signal (130, 143): nothing is written, no hidden
// temporary or lock file is left, an older output stays as it was, and the
// files after it in the batch are not started. A command started with
// SIGINT ignored (in the background) carries on.
#include "BandSetGenerator.h"
#include "CommandRun.h"
#include "LongRunSet.h"
#include "TestFolder.h"
#include "core/OutputLock.h"
#include "core/Paths.h"

#include <gtest/gtest.h>

#include <chrono>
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
  for (const int signal : {SIGINT, SIGTERM}) {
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

INSTANTIATE_TEST_SUITE_P(BothCommands, Interrupts, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name[0] == 'o' ? "Orbicast" : "Trimerge"); });

}  // namespace
