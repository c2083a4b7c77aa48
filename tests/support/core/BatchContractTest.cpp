// The batch contract of orbicast-cli and trimerge-cli, as schedulers drive
// them: inputs from a list file or standard input, shards that cover the
// whole list exactly once (given, or from a Slurm, AWS Batch or Kubernetes
// array job's environment), a JSON Lines report that many workers share,
// and the exit status 0, 1 or 75. Each case runs on both, in processes.
#include "BandSetGenerator.h"
#include "CommandRun.h"
#include "GdalFixtures.h"
#include "SmallFileSystem.h"
#include "TestFolder.h"
#include "core/Arguments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

struct Command {
  const char* name;
  std::string program;
  const char* outputEnding;  // after the tile's name
  std::vector<const char*> geoOutputEndings;  // of a set that lies on a map
};

const Command kCommands[] = {
    {"orbicast-cli", ORBICAST_CLI, "-processed.jpg", {"-processed.jpg", "-processed.jgw", "-processed.jpg.aux.xml"}},
    {"trimerge-cli", TRIMERGE_CLI, "_48.tif", {"_48.tif"}},
};

// The schedulers' variables, none of which the commands may see unless a case sets it.
const char* const kSchedulerVariables[] = {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_STEP",
                                           "SLURM_ARRAY_TASK_COUNT", "AWS_BATCH_JOB_ARRAY_INDEX",
                                           "AWS_BATCH_JOB_ARRAY_SIZE", "JOB_COMPLETION_INDEX", "SHARD_COUNT"};

CommandSetup Scheduled(const std::map<std::string, std::string>& variables = {}, const std::string& input = {}) {
  CommandSetup setup;
  setup.standardInput = input;
  for (const char* name : kSchedulerVariables) setup.environment[name] = std::nullopt;
  for (const auto& [name, value] : variables) setup.environment[name] = value;
  return setup;
}

std::string Tile(int i) { return "T30VVH_2019010" + std::to_string(i) + "T112451"; }

// `count` small band sets; the B02 file of each, in order.
std::vector<std::string> WriteSets(const TestFolder& folder, int count) {
  std::vector<std::string> inputs;
  for (int i = 1; i <= count; ++i)
    inputs.push_back(fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, Tile(i))[0]);
  return inputs;
}

std::string WriteList(const TestFolder& folder, const std::vector<std::string>& inputs) {
  std::string text = "# the sets of today\n\n";
  for (const auto& input : inputs) text += input + "\n";
  return folder.WriteText("inputs.txt", text);
}

std::string Describe(const CommandResult& result) {
  return "exit " + std::to_string(result.exitCode) + "\nout: " + result.out + "\nerr: " + result.err;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One report line, checked for what every record must be: a JSON object
// with exactly the five fields, absolute paths, a reason only on failure.
struct Record {
  std::string input;
  std::vector<std::string> outputs;
  std::string status, reason;
  double seconds = -1;
  bool temporary = false;
};

std::string Bytes(const QJsonValue& value) { return kel::ArgumentBytes(value.toString()); }

Record ParseRecord(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  const QJsonObject object = document.object();
  // "temporary" only on a failure that may pass at a later try.
  const bool temporary = object.contains("temporary");
  QStringList keys{"input", "outputs", "reason", "seconds", "status"};
  if (temporary) keys << "temporary";
  EXPECT_EQ(object.keys(), keys) << line;
  if (temporary) EXPECT_EQ(object["temporary"], QJsonValue(true)) << line;
  Record record{Bytes(object["input"]), {}, Bytes(object["status"]), Bytes(object["reason"]),
                object["seconds"].isDouble() ? object["seconds"].toDouble() : -1, temporary};
  for (const auto& output : object["outputs"].toArray()) record.outputs.push_back(Bytes(output));
  EXPECT_EQ(record.input.rfind('/', 0), 0u) << "absolute: " << line;
  for (const auto& output : record.outputs) EXPECT_EQ(output.rfind('/', 0), 0u) << "absolute: " << line;
  EXPECT_GE(record.seconds, 0) << line;
  EXPECT_EQ(record.reason.empty(), record.status != "failed") << line;
  EXPECT_TRUE(record.status == "written" || record.status == "skipped" || record.status == "failed") << line;
  return record;
}

// The records of a report, by input; each input at most once.
std::map<std::string, Record> ReadReport(const std::string& path) {
  std::map<std::string, Record> records;
  for (const std::string& line : Lines(ReadWholeFile(path))) {
    Record record = ParseRecord(line);
    EXPECT_EQ(records.count(record.input), 0u) << "twice: " << record.input;
    records[record.input] = std::move(record);
  }
  return records;
}

}  // namespace

// Three workers at once over one list of seven sets, two of them named on
// the command line too: each worker takes the places i with i mod 3 = K of
// the whole list, the three reports hold every set exactly once, and the
// outputs have the names a single run gives them.
TEST(BatchContract, ShardsCoverTheWholeListExactlyOnce) {
  for (const Command& command : kCommands) {
    TestFolder folder, outputs, reports;
    const auto inputs = WriteSets(folder, 7);
    const std::string list = WriteList(folder, {inputs.begin() + 2, inputs.end()});
    std::vector<std::unique_ptr<RunningCommand>> workers;
    for (int k = 0; k < 3; ++k)
      workers.push_back(std::make_unique<RunningCommand>(
          std::vector<std::string>{command.program, "-q", "--output-dir", outputs.path(), "--shard",
                                   std::to_string(k) + "/3", "--report", reports / ("shard" + std::to_string(k)),
                                   inputs[0], inputs[1], "--input-list", list},
          Scheduled()));
    std::set<std::string> expectedNames;
    for (int i = 1; i <= 7; ++i) expectedNames.insert(Tile(i) + command.outputEnding);
    std::set<std::string> reported;
    for (int k = 0; k < 3; ++k) {
      const CommandResult result = workers[k]->Wait();
      EXPECT_EQ(result.exitCode, 0) << command.name << " shard " << k << "\n" << Describe(result);
      const auto records = ReadReport(reports / ("shard" + std::to_string(k)));
      std::set<std::string> expected;
      for (std::size_t i = k; i < inputs.size(); i += 3) expected.insert(inputs[i]);
      std::set<std::string> got;
      for (const auto& [input, record] : records) {
        got.insert(input);
        EXPECT_TRUE(reported.insert(input).second) << "in two shards: " << input;
        EXPECT_EQ(record.status, "written") << input;
        const std::string tile = std::filesystem::path(input).filename().string().substr(0, Tile(1).size());
        EXPECT_EQ(record.outputs, std::vector<std::string>{outputs / (tile + command.outputEnding)}) << input;
      }
      EXPECT_EQ(got, expected) << command.name << " shard " << k;
    }
    EXPECT_EQ(reported.size(), inputs.size()) << command.name;
    const auto names = outputs.Names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expectedNames) << command.name;
  }
}

// Workers that share one report file append whole lines, one per input.
TEST(BatchContract, WorkersShareOneReport) {
  for (const Command& command : kCommands) {
    TestFolder folder, outputs;
    const auto inputs = WriteSets(folder, 6);
    const std::string list = WriteList(folder, inputs);
    const std::string report = folder / "report.jsonl";
    std::vector<std::unique_ptr<RunningCommand>> workers;
    for (int k = 0; k < 3; ++k)
      workers.push_back(std::make_unique<RunningCommand>(
          std::vector<std::string>{command.program, "-q", "--output-dir", outputs.path(), "--input-list", list,
                                   "--shard=" + std::to_string(k) + "/3", "--report=" + report},
          Scheduled()));
    for (auto& worker : workers) EXPECT_EQ(worker->Wait().exitCode, 0) << command.name;
    const auto records = ReadReport(report);
    EXPECT_EQ(Lines(ReadWholeFile(report)).size(), inputs.size()) << command.name;
    for (const auto& input : inputs) EXPECT_EQ(records.count(input), 1u) << command.name << " " << input;
  }
}

// --shard auto reads each scheduler's variables; every one here means shard
// 1 of 3, so the second and fifth of six sets are converted.
TEST(BatchContract, ShardAutoTakesTheSchedulersPlace) {
  const std::map<std::string, std::map<std::string, std::string>> schedulers = {
      {"Slurm",
       {{"SLURM_ARRAY_TASK_ID", "12"},
        {"SLURM_ARRAY_TASK_MIN", "10"},
        {"SLURM_ARRAY_TASK_STEP", "2"},
        {"SLURM_ARRAY_TASK_COUNT", "3"}}},
      {"AWS Batch", {{"AWS_BATCH_JOB_ARRAY_INDEX", "1"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "3"}}},
      {"Kubernetes", {{"JOB_COMPLETION_INDEX", "1"}, {"SHARD_COUNT", "3"}}},
  };
  for (const Command& command : kCommands) {
    TestFolder folder;
    const auto inputs = WriteSets(folder, 6);
    const std::string list = WriteList(folder, inputs);
    for (const auto& [scheduler, variables] : schedulers) {
      TestFolder outputs;
      const CommandResult result = RunCommand(
          {command.program, "-q", "--shard", "auto", "--input-list", list, "--output-dir", outputs.path()},
          Scheduled(variables));
      EXPECT_EQ(result.exitCode, 0) << command.name << " " << scheduler << "\n" << Describe(result);
      EXPECT_EQ(outputs.Names(), (std::vector<std::string>{Tile(2) + command.outputEnding, Tile(5) + command.outputEnding}))
          << command.name << " " << scheduler;
    }
  }
}

// Every kind of outcome in one run: written (with the side files of a set
// that lies on a map), skipped, a missing file and an incomplete set; the
// batch exits 1 and each record tells what became of its input.
TEST(BatchContract, TheReportTellsEveryOutcome) {
  for (const Command& command : kCommands) {
    TestFolder folder;
    const auto plain = WriteSets(folder, 2);
    folder.WriteText(Tile(2) + command.outputEnding, "an older output");
    const std::string incomplete =
        fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B04"}, "T31UDQ_20190101T112451")[0];
    const std::string geo = geotest::WriteGeoBandSet(folder.path(), "T29UNU_20221005T115411", 24, 16);
    const std::string missing = folder / "T32ULA_20190101T112451_B02.jp2";
    const std::string report = folder / "report.jsonl";
    const CommandResult result = RunCommand(
        {command.program, "--skip-existing", "--report", report, plain[0], plain[1], missing, incomplete, geo},
        Scheduled());
    EXPECT_EQ(result.exitCode, 1) << command.name << "\n" << Describe(result);
    const auto records = ReadReport(report);
    ASSERT_EQ(records.size(), 5u) << command.name << "\n" << ReadWholeFile(report);

    EXPECT_EQ(records.at(plain[0]).status, "written");
    EXPECT_EQ(records.at(plain[0]).outputs, std::vector<std::string>{folder / (Tile(1) + command.outputEnding)});
    EXPECT_EQ(records.at(plain[1]).status, "skipped");
    EXPECT_EQ(records.at(plain[1]).outputs, std::vector<std::string>{});
    EXPECT_EQ(records.at(missing).status, "failed");
    EXPECT_NE(records.at(missing).reason.find("No such file: " + missing), std::string::npos) << records.at(missing).reason;
    EXPECT_EQ(records.at(incomplete).status, "failed");
    EXPECT_NE(records.at(incomplete).reason.find(folder / "T31UDQ_20190101T112451_B03.jp2"), std::string::npos)
        << command.name << ": " << records.at(incomplete).reason;
    EXPECT_EQ(records.at(geo).status, "written");
    std::vector<std::string> geoOutputs;
    for (const char* ending : command.geoOutputEndings) geoOutputs.push_back(folder / (std::string("T29UNU_20221005T115411") + ending));
    EXPECT_EQ(records.at(geo).outputs, geoOutputs) << command.name;
    for (const auto& output : geoOutputs) EXPECT_TRUE(std::filesystem::exists(output)) << output;
  }
}

// A list on standard input, with names relative to the working folder and
// one that is not UTF-8: the report has each input's absolute path, the
// stray bytes escaped so that they read back exactly.
TEST(BatchContract, AListOnStandardInputAndNamesThatAreNotUtf8) {
  const std::string tile = "T\xff\xfe_20190101T112451";
  for (const Command& command : kCommands) {
    TestFolder folder;
    const std::string strange = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, tile)[0];
    const std::string plain = WriteSets(folder, 1)[0];
    const std::string relative = std::filesystem::relative(plain).string();
    ASSERT_NE(relative[0], '/');
    const std::string list = folder.WriteText("list.txt", relative + "\n" + strange + "\n");
    const std::string report = folder / "report.jsonl";
    const CommandResult result =
        RunCommand({command.program, "-q", "--input-list", "-", "--report", report}, Scheduled({}, list));
    EXPECT_EQ(result.exitCode, 0) << command.name << "\n" << Describe(result);
    EXPECT_NE(ReadWholeFile(report).find("T\\udcff\\udcfe_"), std::string::npos) << ReadWholeFile(report);
    const auto records = ReadReport(report);
    // The working folder put before the name, nothing else changed.
    const std::string absolute = (std::filesystem::current_path() / relative).string();
    EXPECT_EQ(records.count(absolute), 1u) << command.name << ": " << ReadWholeFile(report);
    ASSERT_EQ(records.count(strange), 1u) << command.name << ": " << ReadWholeFile(report);
    EXPECT_EQ(records.at(strange).outputs, std::vector<std::string>{folder / (tile + command.outputEnding)});
  }
}

TEST(BatchContract, UsageErrorsExitTwoAndNameWhatIsWrong) {
  TestFolder folder;
  const std::string band = WriteSets(folder, 1)[0];
  const struct {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> variables;
    std::vector<std::string> named;
  } cases[] = {
      {{"--shard", "3/3", band}, {}, {"--shard"}},
      {{"--shard=1", band}, {}, {"--shard", "K/N"}},
      {{"--shard", "auto", band},
       {},
       {"SLURM_ARRAY_TASK_ID", "AWS_BATCH_JOB_ARRAY_INDEX", "JOB_COMPLETION_INDEX"}},
      {{"--shard", "auto", band}, {{"JOB_COMPLETION_INDEX", "0"}}, {"SHARD_COUNT"}},
      {{"--shard", "auto", band}, {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, {"SLURM_ARRAY_TASK_COUNT"}},
      {{"--input-list", folder / "missing.txt"}, {}, {"--input-list", folder / "missing.txt"}},
      {{"--report", folder / "missing/report.jsonl", band}, {}, {"--report", folder / "missing/report.jsonl"}},
      {{"--report", band}, {}, {}},  // no FILE left: the band is the report's
  };
  for (const Command& command : kCommands) {
    for (const auto& c : cases) {
      std::vector<std::string> arguments{command.program};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const CommandResult result = RunCommand(arguments, Scheduled(c.variables));
      const std::string what = std::string(command.name) + " " + c.arguments[0] + " " + c.arguments[1];
      EXPECT_EQ(result.exitCode, 2) << what << "\n" << Describe(result);
      EXPECT_EQ(result.out, "") << what;
      for (const auto& name : c.named) EXPECT_NE(result.err.find(name), std::string::npos) << what << ": " << name << "\n" << result.err;
    }
  }
  EXPECT_EQ(folder.Names().size(), 3u) << "nothing written";
}

// A worker whose report lies on a full disk: the set is written but its
// record cannot be, which a retry with --skip-existing mends, so the exit
// status is 75; once there is room again, the retry records it as skipped.
TEST(BatchContract, ARecordLostToAFullDiskIsATemporaryFailure) {
  for (const Command& command : kCommands) {
    SmallFileSystem disk(64 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    TestFolder folder;
    const std::string input = WriteSets(folder, 1)[0];
    const std::string report = disk.Folder().WriteText("report.jsonl", "");
    {
      std::ofstream filler(disk / "filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    }
    const CommandResult full = RunCommand({command.program, "-q", "--skip-existing", "--report", report, input}, Scheduled());
    EXPECT_EQ(full.exitCode, 75) << command.name << "\n" << Describe(full);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << Describe(full);
    EXPECT_TRUE(std::filesystem::exists(folder / (Tile(1) + command.outputEnding))) << command.name;
    EXPECT_EQ(ReadWholeFile(report), "") << "no part of a line";

    std::filesystem::remove(disk / "filler");
    const CommandResult retry = RunCommand({command.program, "-q", "--skip-existing", "--report", report, input}, Scheduled());
    EXPECT_EQ(retry.exitCode, 0) << command.name << "\n" << Describe(retry);
    const auto records = ReadReport(report);
    ASSERT_EQ(records.count(input), 1u);
    EXPECT_EQ(records.at(input).status, "skipped");
  }
}

// A picture that cannot be saved for want of room fails temporarily (75),
// and next to a bad input the batch fails for good (1).
TEST(BatchContract, ASaveOntoAFullDiskIsATemporaryFailure) {
  for (const Command& command : kCommands) {
    SmallFileSystem disk(256 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    TestFolder folder;
    const std::string input = WriteSets(folder, 1)[0];
    const std::string missing = folder / "T32ULA_20190101T112451_B02.jp2";
    {
      std::ofstream filler(disk / "filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    }
    const std::string report = folder / "report.jsonl";
    const CommandResult full =
        RunCommand({command.program, "-q", "--output-dir", disk.Folder().path(), "--report", report, input}, Scheduled());
    EXPECT_EQ(full.exitCode, 75) << command.name << "\n" << Describe(full);
    const auto records = ReadReport(report);
    ASSERT_EQ(records.count(input), 1u);
    EXPECT_EQ(records.at(input).status, "failed");
    EXPECT_TRUE(records.at(input).temporary) << "the record does not say the failure may pass";
    const CommandResult withBad = RunCommand(
        {command.program, "-q", "--output-dir", disk.Folder().path(), input, missing}, Scheduled());
    EXPECT_EQ(withBad.exitCode, 1) << command.name << "\n" << Describe(withBad);
  }
}
