// What both headless commands make of the inputs and files of a batch that
// a hostile user hands them: lists written by find -print0 or that are no
// lists at all, names that begin with U+FEFF, a --report named like a file
// the run reads or writes or a pipe no one reads, and inputs whose outputs
// would be one file. Each case runs on both commands, in processes.
#include "BandSetGenerator.h"
#include "CommandRun.h"
#include "SpecialFiles.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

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

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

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

// A file that is no list is refused before anything runs, naming the list
// and where its first control byte is; a list that names nothing is said to,
// and is no failure; a relative name that is missing says where it was
// looked for.
TEST(BatchInputs, ListsThatAreNoneOrEmptyAndMissingRelativeNamesAreTold) {
  for (const Command& command : kCommands) {
    TestFolder folder;
    const std::string band = Set(folder.path());
    const std::string binary = folder.WriteText("tiles.txt", "a.jp2\n" + ReadWholeFile(band));
    const CommandResult refused = RunOn(command, {"-q", "--input-list", binary});
    EXPECT_EQ(refused.exitCode, 2) << command.name << "\n" << Describe(refused);
    EXPECT_TRUE(Holds(refused.err, binary) && Holds(refused.err, "control byte 0x") && Holds(refused.err, " at byte "))
        << refused.err;
    EXPECT_LT(refused.err.size(), 8000u) << "no garbage inputs listed";

    const std::string empty = folder.WriteText("empty.txt", "# no tiles today\n\n");
    const CommandResult none = RunOn(command, {"-q", "--input-list", empty});
    EXPECT_EQ(none.exitCode, 0) << command.name << "\n" << Describe(none);
    EXPECT_TRUE(Holds(none.err, "Nothing to convert") && Holds(none.err, empty)) << Describe(none);

    const std::string absent = "absent/" + kTile + "_B02.jp2";
    const CommandResult missing = RunOn(command, {"-q", absent});
    EXPECT_EQ(missing.exitCode, 1) << command.name << "\n" << Describe(missing);
    EXPECT_TRUE(Holds(missing.err, "No such file: " + absent + " (looked for " +
                                       (std::filesystem::current_path() / absent).string() + ")"))
        << missing.err;
  }
}

// --report appends: named like a file the run reads or writes, or like an
// input list, by any spelling, it would change that file, so the command
// refuses to start (exit 2) and changes nothing.
TEST(BatchInputs, AReportIsNeverAFileOfTheRunNorAList) {
  struct Scene {
    TestFolder folder;
    std::string band = Set(folder.path()), list = folder.WriteText("list.txt", band + "\n");
    Scene() { std::filesystem::create_directory(folder / "out"); }
  };
  const struct {
    const char* what;
    std::function<Arguments(const Scene&, const Command&)> arguments;
  } cases[] = {
      {"the input", [](const Scene& s, const Command&) { return Arguments{"--report", s.band, s.band}; }},
      {"another band of the set",
       [](const Scene& s, const Command&) { return Arguments{"--report", s.folder / (kTile + "_B03.jp2"), s.band}; }},
      {"a band by another spelling",
       [](const Scene& s, const Command&) {
         return Arguments{"--report", s.folder / ("out/../" + kTile + "_B04.jp2"), s.band};
       }},
      {"the output, before it exists",
       [](const Scene& s, const Command& c) { return Arguments{"--report", s.folder / (kTile + c.outputEnding), s.band}; }},
      {"the output in the output folder",
       [](const Scene& s, const Command& c) {
         return Arguments{"--output-dir", s.folder / "out", "--report", s.folder / ("out/" + kTile + c.outputEnding),
                          s.band};
       }},
      {"the output's lock",
       [](const Scene& s, const Command& c) { return Arguments{"--report", s.folder / ("." + kTile + c.lockEnding), s.band}; }},
      {"the input list", [](const Scene& s, const Command&) { return Arguments{"--report", s.list, "--input-list", s.list}; }},
      {"a band named in the list",
       [](const Scene& s, const Command&) { return Arguments{"--report", s.folder / (kTile + "_B04.jp2"), "--input-list", s.list}; }},
  };
  for (const Command& command : kCommands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.name) + ": " + c.what);
      const Scene scene;
      const std::string before = FileTreeSnapshot(scene.folder.path());
      const CommandResult result = RunOn(command, c.arguments(scene, command));
      EXPECT_EQ(result.exitCode, 2) << Describe(result);
      EXPECT_TRUE(Holds(result.err, "--report")) << result.err;
      EXPECT_EQ(FileTreeSnapshot(scene.folder.path()), before) << "nothing read or written may change";
    }
  }
}

// The event log is written anew after every line: it may replace neither
// the report's earlier records nor the list being read.
TEST(BatchInputs, TheEventLogIsNeverTheReportNorAList) {
  TestFolder folder;
  const std::string band = Set(folder.path());
  std::filesystem::create_directory(folder / "sub");
  const std::string earlier = "{\"earlier\": true}\n";
  const std::string report = folder / "run.jsonl", list = folder / "list.txt";
  const struct {
    const char* what;
    Arguments arguments;
    std::string kept;  // the file that must stay as it was
  } cases[] = {
      {"the report", {"--log", report, "--report", report, band}, report},
      {"the report by another spelling", {"--log", folder / "sub/../run.jsonl", "--report", report, band}, report},
      {"the input list", {"--log", list, "--input-list", list}, list},
  };
  for (const auto& c : cases) {
    folder.WriteText("run.jsonl", earlier);
    folder.WriteText("list.txt", band + "\n");
    const CommandResult result = RunOn(kCommands[0], c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.what << "\n" << Describe(result);
    EXPECT_TRUE(Holds(result.err, "--log")) << result.err;
    EXPECT_EQ(ReadWholeFile(c.kept), c.kept == report ? earlier : band + "\n") << c.what << ": kept as it was";
  }
}

// Nothing is made by a run that never starts: a usage error leaves no report.
TEST(BatchInputs, AUsageErrorMakesNoReport) {
  for (const Command& command : kCommands) {
    TestFolder folder;
    const std::string band = Set(folder.path());
    const std::string report = folder / "report.jsonl";
    for (const Arguments& arguments : {Arguments{"--report", report, "--shard", "3/3", band},
                                       Arguments{"--report", report, "--threads", "0", band},
                                       Arguments{"--report", report, "--input-list", folder / "missing.txt"}}) {
      const CommandResult result = RunOn(command, arguments);
      EXPECT_EQ(result.exitCode, 2) << command.name << " " << arguments[2] << "\n" << Describe(result);
      EXPECT_FALSE(std::filesystem::exists(report)) << command.name << " " << arguments[2];
    }
    // A worker whose shard holds no input still leaves its (empty) report.
    const CommandResult idle = RunOn(command, {"-q", "--report", report, "--shard", "1/2", band});
    EXPECT_EQ(idle.exitCode, 0) << Describe(idle);
    EXPECT_TRUE(std::filesystem::exists(report)) << command.name;
  }
}

// A named pipe that no one reads would block the open for ever: it is
// refused at once. One with a reader takes the records.
TEST(BatchInputs, AReportPipeNeedsAReader) {
  for (const Command& command : kCommands) {
    TestFolder folder;
    const std::string band = Set(folder.path());
    const std::string pipe = folder / "report.pipe";
    ASSERT_TRUE(MakePipe(pipe));
    const CommandResult unread = RunOn(command, {"-q", "--report", pipe, band});
    EXPECT_EQ(unread.exitCode, 2) << command.name << "\n" << Describe(unread);
    EXPECT_TRUE(Holds(unread.err, "no one reads")) << unread.err;
    EXPECT_FALSE(std::filesystem::exists(folder / (kTile + command.outputEnding))) << "nothing run";

    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const CommandResult read = RunOn(command, {"-q", "--report", pipe, band});
    EXPECT_EQ(read.exitCode, 0) << command.name << "\n" << Describe(read);
    char text[4096] = {};
    const ssize_t size = ::read(reader, text, sizeof text - 1);
    close(reader);
    EXPECT_GT(size, 0);
    EXPECT_TRUE(Holds(text, "\"status\": \"written\"")) << text;
  }
}

// Inputs whose outputs would be one file (compared by place, not spelling)
// are all refused, each naming the other, before the first conversion; the
// others run. Bands of one set are one run, not a clash.
TEST(BatchInputs, InputsThatWouldWriteOneOutputAreRefused) {
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    TestFolder folder, outputs;
    const std::string first = Set(folder / "a"), second = Set(folder / "b");
    const std::string other = Set(folder / "a", "T31UDQ_20190101T112451");
    const std::string clash = outputs / (kTile + command.outputEnding);
    const std::string report = folder / "report.jsonl";
    for (const bool skipExisting : {false, true}) {
      const CommandResult result =
          RunOn(command, {"-q", "--output-dir", outputs.path() + "/.", "--report", report, first, other,
                        folder / ("b/../b/" + kTile + "_B02.jp2"), skipExisting ? "--skip-existing" : "--quiet"});
      EXPECT_EQ(result.exitCode, 1) << Describe(result);
      EXPECT_TRUE(Holds(result.err, first) && Holds(result.err, "b/../b/" + kTile + "_B02.jp2") &&
                  Holds(result.err, clash))
          << result.err;
      EXPECT_EQ(outputs.Names(), std::vector<std::string>{"T31UDQ_20190101T112451"s + command.outputEnding})
          << "the others run; neither clashing output is made";
    }
    const std::string records = ReadWholeFile(report);
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 6) << records;
    EXPECT_EQ(Occurrences(records, "\"status\": \"failed\""), 4u) << "two refused in each run\n" << records;

    // Each worker of a sharded batch refuses them too, though it holds one.
    for (const char* shard : {"0/2", "1/2"}) {
      const CommandResult worker = RunOn(command, {"-q", "--output-dir", outputs.path(), "--shard", shard, first, second});
      EXPECT_EQ(worker.exitCode, 1) << shard << "\n" << Describe(worker);
    }

    // B02 and B03 of one set are the same run; B02 and B08 are not.
    TestFolder set;
    const auto bands = fixtures::WriteBandSet(set.path(), 24, 16, {"B02", "B03", "B04", "B08"}, kTile);
    EXPECT_EQ(RunOn(command, {"-q", bands[0], bands[1]}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::remove(set / (kTile + command.outputEnding)));
    const CommandResult colours = RunOn(command, {"-q", bands[0], bands[3]});
    EXPECT_EQ(colours.exitCode, 1) << "true and false colour share the name\n" << Describe(colours);
    EXPECT_TRUE(Holds(colours.err, bands[0]) && Holds(colours.err, bands[3])) << colours.err;
    EXPECT_FALSE(std::filesystem::exists(set / (kTile + command.outputEnding)));
  }
}
