// What both headless commands make of the inputs of a batch that a hostile
// user hands them: lists written by find -print0, names that begin with
// U+FEFF. Each case runs on both commands, in processes.
#include "BandSetGenerator.h"
#include "CommandRun.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace std::string_literals;
using Arguments = std::vector<std::string>;

struct Command {
  const char* name;
  std::string program;
  const char* outputEnding;  // after the tile's name
  const char* lockEnding;    // the hidden lock beside the output, after "." and the tile's name
};

const Command kCommands[] = {
    {"orbicast-cli", ORBICAST_CLI, "-processed.jpg", "-processed.jpg.lock"},
    {"trimerge-cli", TRIMERGE_CLI, "_48.tif", "_48.tif.lock"},
};

const std::string kTile = "T30VVH_20190101T112451";
// A run that hangs (the fault of a NUL inside a name) is stopped here and fails.
constexpr auto kLimit = std::chrono::seconds(120);

std::string Describe(const CommandResult& result) {
  return "exit " + std::to_string(result.exitCode) + " signal " + std::to_string(result.signal) +
         "\nout: " + result.out + "\nerr: " + result.err;
}

CommandResult RunOn(const Command& command, const Arguments& arguments, const std::string& input = {}) {
  Arguments all{command.program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  CommandSetup setup;
  setup.standardInput = input;
  return RunningCommand(all, setup).WaitAtMost(kLimit);
}

std::string Set(const std::string& folder, const std::string& tile = kTile,
                const std::vector<std::string>& bands = {"B02", "B03", "B04"}) {
  std::filesystem::create_directories(folder);
  return fixtures::WriteBandSet(folder, 24, 16, bands, tile)[0];
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// find tiles -name '*_B02.jp2' -print0 | cmd --input-list -: every tile is
// converted under its own name, none dropped, in the bounded time.
TEST(BatchInputs, AListSplitAtNulsConvertsEveryTile) {
  for (const Command& command : kCommands) {
    TestFolder tiles, outputs;
    const std::string first = Set(tiles / "a", "T31UDQ_20190101T112451");
    const std::string second = Set(tiles / "b line\nbreak", "T32ULA_20190101T112451");
    const std::string list = tiles.WriteText("list", first + "\0"s + second + "\0"s);
    const CommandResult result = RunOn(command, {"-q", "--input-list", "-", "--output-dir", outputs.path()}, list);
    EXPECT_EQ(result.exitCode, 0) << command.name << "\n" << Describe(result);
    EXPECT_EQ(outputs.Names(), (std::vector<std::string>{"T31UDQ_20190101T112451"s + command.outputEnding,
                                                         "T32ULA_20190101T112451"s + command.outputEnding}))
        << command.name;
  }
}

// A name that begins with U+FEFF is that name: it is converted, a file of
// the name without it is not, and the report tells it byte for byte.
TEST(BatchInputs, ANameBeginningWithUFEFFIsKeptWhole) {
  const std::string mark = "\xef\xbb\xbf";
  for (const Command& command : kCommands) {
    TestFolder folder;
    const std::string marked = Set(folder.path(), mark + kTile);
    Set(folder.path(), kTile);  // what the name would be without its mark
    const std::string report = folder / "report.jsonl";
    for (const bool fromList : {false, true}) {
      SCOPED_TRACE(fromList ? "in a list" : "as an argument");
      std::filesystem::remove(report);
      const std::string list = folder.WriteText("list.txt", mark + "# the list's own mark is skipped\n" + marked + "\n");
      const CommandResult result =
          RunOn(command, fromList ? Arguments{"-q", "--report", report, "--input-list", list}
                                : Arguments{"-q", "--report", report, marked});
      EXPECT_EQ(result.exitCode, 0) << command.name << "\n" << Describe(result);
      EXPECT_TRUE(std::filesystem::exists(folder / (mark + kTile + command.outputEnding))) << command.name;
      EXPECT_FALSE(std::filesystem::exists(folder / (kTile + command.outputEnding))) << command.name;
      EXPECT_TRUE(Holds(ReadWholeFile(report), "\"input\": \"" + folder / (mark + kTile + "_B02.jp2\"")))
          << ReadWholeFile(report);
      std::filesystem::remove(folder / (mark + kTile + command.outputEnding));
    }
  }
}
