// The batch report: JSON strings for any file name, one JSON line per input
// with absolute paths, lines appended whole by many writers at once; the
// outcome of a batch as its exit status.
#include "TestFolder.h"
#include "core/BatchReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kel::TInputOutcome;
using kel::TReportRecord;

namespace {

// Checks the batch report by reading back what it writes: lines go through Qt's own JSON parser,
// so the escaping is judged by an independent reader. Rules without side effects are tables of
// cases run in a loop. The appending tests fork real processes that share only a file in a test
// folder. A child tells its result by its exit status, because a failed check inside it would not
// reach the parent, and the parent reaps its children before it reads the file.
QJsonObject Parsed(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line << ": " << error.errorString().toStdString();
  EXPECT_TRUE(document.isObject()) << line;
  return document.object();
}

// The final newline yields no extra empty entry, so the size is the number of records. A last
// piece without a newline still counts as a line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True once /proc/locks shows a process waiting for a lock of the file.
bool SomeoneWaitsForALockOf(const std::string& path) {
  struct stat info {};
  // stat finds the inode without opening the file. Opening and closing it here would drop the
  // fcntl lock that the calling process holds on it.
  if (stat(path.c_str(), &info) != 0) return false;
  // The file field in /proc/locks ends in the inode, as in 08:01:123. The colon and the blank
  // around the number keep inode 12 from matching 112 or 123.
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  for (const std::string& line : Lines(ReadWholeFile("/proc/locks")))
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsUtf8) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"/data/T30VVH_B02.jp2", "\"/data/T30VVH_B02.jp2\""},
      {"a \"quoted\" \\ name", "\"a \\\"quoted\\\" \\\\ name\""},
      {"tab\there\nnewline\r", "\"tab\\there\\nnewline\\r\""},
      {std::string("nul\0bell\a", 9), "\"nul\\u0000bell\\u0007\""},
      {"Gen\xc3\xa8ve \xe2\x82\xac \xf0\x9f\x9b\xb0", "\"Gen\xc3\xa8ve \xe2\x82\xac \xf0\x9f\x9b\xb0\""},
      {"\xef\xbb\xbfX_B02.jp2", "\"\xef\xbb\xbfX_B02.jp2\""},  // a leading U+FEFF is part of the name
      // Bytes that are no valid UTF-8, each as \udcXX, as surrogateescape reads them.
      {"T\xff\xfe_B02", "\"T\\udcff\\udcfe_B02\""},
      {"\xc3(", "\"\\udcc3(\""},            // a lead byte without its tail
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},  // an encoded surrogate is no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(kel::JsonString(c.bytes), c.json) << c.json;
}

TEST(JsonString, EveryStringParsesBackToItsText) {
  // Only valid UTF-8 is tried here: a byte escaped as a lone surrogate would not come back from
  // QString as the same byte.
  for (const std::string text : {"plain", "Gen\xc3\xa8ve", "q\"b\\s/\x01\x1f"}) {
    // The string is wrapped in an object because a QJsonDocument holds an object or an array at
    // its top.
    const QJsonObject object = Parsed("{\"s\": " + kel::JsonString(text) + "}");
    EXPECT_EQ(object["s"].toString().toStdString(), text);
  }
}

TEST(ReportLine, HoldsTheFieldsWithAbsolutePaths) {
  const std::string working = std::filesystem::current_path().string();
  const struct {
    const char* description;
    TReportRecord record;
    std::vector<std::string> outputs;
    const char* status;
    const char* reason;
  } cases[] = {
      {"written", {"in/a_B02.jp2", TInputOutcome::Written({"/out/a.jpg", "out/a.jgw"}), 1.25},
       {"/out/a.jpg", working + "/out/a.jgw"}, "written", ""},
      {"skipped", {"/in/a_B02.jp2", TInputOutcome::Skipped(), 0}, {}, "skipped", ""},
      {"failed", {"/in/a_B02.jp2", TInputOutcome::Failed("No such file: /in/a_B02.jp2"), 0.0004}, {}, "failed",
       "No such file: /in/a_B02.jp2"},
  };
  for (const auto& c : cases) {
    const std::string line = kel::ReportLine(c.record);
    ASSERT_EQ(line.back(), '\n') << c.description;
    // The first newline must also be the last byte, since readers split the report at newlines.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.description << ": one line";
    const QJsonObject object = Parsed(line);
    // QJsonObject sorts its keys, so this checks that exactly these five are present in each
    // status, not their order in the line.
    EXPECT_EQ(object.keys(), (QStringList{"input", "outputs", "reason", "seconds", "status"})) << c.description;
    const std::string input = object["input"].toString().toStdString();
    EXPECT_EQ(input, c.record.input[0] == '/' ? c.record.input : working + "/" + c.record.input) << c.description;
    std::vector<std::string> outputs;
    for (const auto& output : object["outputs"].toArray()) outputs.push_back(output.toString().toStdString());
    EXPECT_EQ(outputs, c.outputs) << c.description;
    EXPECT_EQ(object["status"].toString().toStdString(), c.status) << c.description;
    EXPECT_EQ(object["reason"].toString().toStdString(), c.reason) << c.description;
    EXPECT_TRUE(object["seconds"].isDouble()) << c.description;
    // The tolerance leaves room for rounding to milliseconds: 0.0004 may be written as 0.
    EXPECT_NEAR(object["seconds"].toDouble(), c.record.seconds, 0.0005) << c.description;
  }
}

TEST(ReportLine, AReasonIsOnlyGivenForAFailure) {
  TInputOutcome outcome = TInputOutcome::Written({});
  // The reason is set by hand on a written outcome, so the line must go by the status and not by
  // whether a reason is there.
  outcome.reason = "a warning told on the way";
  EXPECT_EQ(Parsed(kel::ReportLine({"/a", outcome, 0}))["reason"].toString(), "");
}

TEST(BatchReport, AReportThatCannotBeWrittenIsRefusedAtOnce) {
  const TestFolder folder;
  // One path lies in a folder that does not exist, the other is itself a folder. The constructor
  // has to throw for both, before any record is appended.
  for (const std::string& path : {folder / "missing/report.jsonl", folder.path()}) {
    try {
      kel::TBatchReport report(path);
      ADD_FAILURE() << path << " was taken";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("--report: cannot write \"" + path + "\""), std::string::npos)
          << error.what();
    }
  }
}

// Processes append at the same time; every line arrives whole, none lost,
// and lines already there stay.
TEST(BatchReport, ManyWritersAppendWholeLines) {
  const TestFolder folder;
  const std::string path = folder.WriteText("report.jsonl", "{\"earlier\": true}\n");
  constexpr int kWriters = 4, kLines = 200;
  // A long reason, so that a line takes more than one small write to mix.
  const std::string reason(3000, 'r');
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child makes its own report after the fork, so the writers have only the file in
      // common.
      const kel::TBatchReport report(path);
      for (int i = 0; i < kLines; ++i)
        if (report.Append({"/w" + std::to_string(writer) + "/" + std::to_string(i), TInputOutcome::Failed(reason), 0}) != 0)
          _exit(1);
      // _exit ends the child here. Returning would run the remaining tests and the destructors a
      // second time in the copied process.
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = Lines(ReadWholeFile(path));
  // One earlier line and 4 * 200 appended ones make 801; a lost or split line changes the count.
  ASSERT_EQ(lines.size(), 1u + kWriters * kLines);
  EXPECT_EQ(lines[0], "{\"earlier\": true}");
  std::set<std::string> inputs;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const QJsonObject object = Parsed(lines[i]);
    // The full 3000 characters show that no other writer's bytes cut into the line.
    EXPECT_EQ(object["reason"].toString().size(), static_cast<qsizetype>(reason.size()));
    inputs.insert(object["input"].toString().toStdString());
  }
  EXPECT_EQ(inputs.size(), static_cast<std::size_t>(kWriters * kLines)) << "each line once";
}

// Another worker holds the lock while its line is half written: the append
// waits for it, so the two lines stay apart (as they must on NFS, where
// appends are not atomic).
TEST(BatchReport, AnAppendWaitsForTheWorkerHoldingTheLock) {
  const TestFolder folder;
  const std::string path = folder / "report.jsonl";
  const kel::TBatchReport report(path);
  // The file must exist before the open below, which has no O_CREAT. This also comes before the
  // lock, because closing any descriptor of the file drops the fcntl locks its process holds on
  // it.
  ASSERT_EQ(report.Create(), 0);
  const int descriptor = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(descriptor, 0);
  // Start and length stay 0, which locks from the first byte to the end of the file however far it
  // grows, so appended bytes are covered too.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(descriptor, F_SETLKW, &lock), 0);
  ASSERT_EQ(write(descriptor, "{\"first\": ", 10), 10);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The append has to come from another process: fcntl locks never conflict within one, and a
  // forked child does not inherit its parent's lock.
  if (child == 0) _exit(report.Append({"/second", TInputOutcome::Skipped(), 0}) == 0 ? 0 : 1);
  bool waits = false;
  // The line is finished only once the child is seen waiting; otherwise the child might start late
  // and the test would pass without any wait. If the time runs out the test goes on, so that the
  // lock is released and the child reaped.
  for (int i = 0; i < 2000 && !(waits = SomeoneWaitsForALockOf(path)); ++i) usleep(10000);  // at most 20 s
  EXPECT_TRUE(waits) << "the append did not wait for the lock";
  ASSERT_EQ(write(descriptor, "1}\n", 3), 3);
  // The lock is given up only after the newline is written, and before waitpid, which would
  // otherwise wait for a child that is itself waiting for this lock.
  lock.l_type = F_UNLCK;
  fcntl(descriptor, F_SETLK, &lock);
  close(descriptor);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const auto lines = Lines(ReadWholeFile(path));
  ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(path);
  EXPECT_EQ(lines[0], "{\"first\": 1}");
  EXPECT_EQ(Parsed(lines[1])["input"].toString(), "/second");
}

TEST(TemporaryErrors, DiskFullQuotaAndMemoryAreTemporary) {
  for (const int error : {ENOSPC, EDQUOT, ENOMEM}) EXPECT_TRUE(kel::IsTemporaryError(error)) << error;
  // 0 is no error and so not temporary either; the others do not pass by freeing space or memory.
  for (const int error : {0, EACCES, EPERM, ENOENT, EIO, EROFS, EISDIR, EINVAL, ENAMETOOLONG, EEXIST})
    EXPECT_FALSE(kel::IsTemporaryError(error)) << error;
}

TEST(BatchTally, ExitStatusOfABatch) {
  const TInputOutcome written = TInputOutcome::Written({}), skipped = TInputOutcome::Skipped(),
                      bad = TInputOutcome::Failed("bad"), temporary = TInputOutcome::Failed("disk full", true);
  // 75 is expected only when every failure is temporary. One lasting failure makes it 1, whether
  // it comes before or after the temporary one, and written or skipped inputs change nothing.
  const struct {
    std::vector<TInputOutcome> outcomes;
    int exitStatus;
  } cases[] = {
      {{}, 0},
      {{written, skipped}, 0},
      {{written, bad}, 1},
      {{written, temporary}, 75},
      {{temporary, temporary}, 75},
      {{temporary, bad, written}, 1},
      {{bad, temporary}, 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    kel::TBatchTally tally;
    for (const auto& outcome : cases[i].outcomes) tally.Add(outcome);
    EXPECT_EQ(tally.ExitStatus(), cases[i].exitStatus) << "case " << i;
  }
}

TEST(ExistingFiles, KeepsTheCandidatesOnDiskOnceInOrder) {
  const TestFolder folder;
  const std::string a = folder.WriteText("a.jpg", "a"), b = folder.WriteText("a.jgw", "b");
  std::filesystem::create_directory(folder / "a.jpg.aux.xml");  // a folder is no file written
  // Of the five candidates the missing file, the folder and the second b fall away, which leaves b
  // and a in the order given.
  EXPECT_EQ(kel::ExistingFiles({folder / "missing.jpg", b, a, folder / "a.jpg.aux.xml", b}), (std::vector<std::string>{b, a}));
}
