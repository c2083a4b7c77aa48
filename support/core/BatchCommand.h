// What the headless commands (orbicast-cli, trimerge-cli) share: the options
// for batches, parsed by QCommandLineParser byte-exact, where their texts go,
// and the loop over the files with its exit status. No widgets here.
#pragma once

#include "core/BatchOutcome.h"
#include "core/RunFiles.h"
#include "core/Shards.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kel {

struct TBatchOptions {
  // The whole list: the FILEs given, then those of each --input-list.
  std::vector<std::string> files;
  std::vector<std::string> lists;  // the --input-list files, "-" for standard input
  std::optional<TShard> shard;  // none: every file
  std::string reportPath;       // empty: no report
  std::string outputFolder;  // empty: each output beside its input
  bool skipExisting = false;
  bool falseColour = false;  // products in false colour (B08, B04, B03)
  unsigned threads = 0;  // 0: every core
  bool quiet = false;
  bool progress = false;  // GDAL's progress line for each file
  bool help = false;
  bool version = false;
};

// The usage lines of the options above, for each command's --help text.
extern const char* const kBatchOptionsUsage;
// The help's paragraph on inputs given as URLs, the same in both commands.
extern const char* const kUrlInputsUsage;

// A QCommandLineParser holding the options above; a command adds its own
// before Parse. Every valued option takes its value after "=" or as the next
// argument (--crop=L,T,R,B or --crop L,T,R,B).
class TBatchCommandLine {
 public:
  TBatchCommandLine();
  void AddOption(const QCommandLineOption& option);

  // `arguments` are the bytes given after the program's name. With --help or
  // --version nothing else is checked. Throws std::invalid_argument with a
  // message for the user on an unknown option, a missing value, a --threads
  // that is not a whole number from 1, an --output-dir that is no folder, an
  // --input-list that cannot be read, a --shard that is no K/N or whose
  // scheduler's environment lacks a value, a --report that cannot be
  // written, or neither FILE nor --input-list.
  TBatchOptions Parse(const std::vector<std::string>& arguments);

  bool IsSet(const QString& name) const { return FParser.isSet(name); }
  // The option's last value, byte for byte as given.
  std::string Value(const QString& name) const;
  // The names of the options given, in the order given.
  QStringList OptionsInOrder() const { return FParser.optionNames(); }

 private:
  QCommandLineParser FParser;
};

// Progress and success texts go to standard output (not with --quiet),
// warnings and failures to standard error (always). What went to standard
// error since the batch loop began an input becomes the reason of its failure
// in the report.
class TConsole {
 public:
  explicit TConsole(bool quiet) : FQuiet(quiet) {}
  void Progress(const std::string& text) const;
  void Problem(const std::string& text) const;

  void BeginInput() const;
  // The problems told since BeginInput, trimmed, separated by "; ".
  std::string ProblemsOfInput() const;

 private:
  bool FQuiet;
  mutable std::mutex FMutex;
  mutable std::vector<std::string> FProblems;
};

struct TCommandInfo {
  const char* name;     // "orbicast-cli"
  const char* version;  // four dotted numbers, as the windows show it
  std::string usage;
};

// The arguments after the program's name, as bytes.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

// Prints the message and the usage on standard error; the exit status 2.
int UsageError(const TCommandInfo& info, const std::string& message);

// Answers --help (the usage) or --version on standard output: exit status 0
// when it did, none when the command goes on.
std::optional<int> AnswerHelpOrVersion(const TBatchOptions& options, const TCommandInfo& info);

// What a command does with one file.
struct TBatchSteps {
  // What the file's run reads and writes: its outputs (a product's: one a
  // granule; none when that cannot be told) and the files beside them.
  TRunFilesOf filesOf;
  // Converts the file, reporting on the console: written with the files it
  // wrote, or failed (with its reason, or empty for what the console was told).
  std::function<TInputOutcome(const std::string& file)> convert;
};

// Why --report may not take its file: it is a list, or a file that the run
// on one of the inputs reads or writes. None when it may.
std::optional<std::string> ReportRefusal(const TBatchOptions& options, const TRunFilesOf& filesOf);

// Caps the cores (--threads), makes the report, refuses the inputs of the
// whole list that share an output with another (before the shard is taken,
// so every worker refuses the same), then converts each file of the shard in turn:
// a missing file or one that is no file (a pipe, a device) fails, saying
// what it is; one whose outputs all exist is left alone with --skip-existing
// (a command leaves the existing ones of several alone itself); an error
// thrown while converting is reported and fails that file only (out of
// memory as a temporary failure). With --report each file's record is
// appended as it is done; a record that cannot be written counts as a
// failure. No input at all is said on standard error, and is no failure.
// Ctrl+C, SIGTERM or SIGHUP (core/Interrupts.h, caught from here on) stops
// the file in progress and leaves the rest. The exit status: TBatchTally's,
// or 128 + the signal when one stopped the batch.
int RunBatch(const TBatchOptions& options, const TConsole& console, const TBatchSteps& steps);

}  // namespace kel
