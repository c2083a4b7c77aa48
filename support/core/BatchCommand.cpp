/*
 * Reads the command line of a batch command and runs its inputs one after another.
 * TBatchCommandLine::Parse turns the arguments into TBatchOptions; RunBatch hands each input to
 * the caller's steps and adds the outcomes to a tally, which gives the exit status. TConsole
 * prints the messages and also collects the problems of the current input, which serve as the
 * reason of a failure that brings none. A caught signal is looked for after each input and ends
 * the batch once that input is in the tally and the report.
 */
#include "core/BatchCommand.h"

#include "core/Arguments.h"
#include "core/Interrupts.h"
#include "core/BatchReport.h"
#include "core/InputList.h"
#include "core/ParallelRows.h"
#include "core/Paths.h"
#include "core/RunFiles.h"

#include <chrono>
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <stdexcept>

namespace kel {

const char* const kUrlInputsUsage =
    "A FILE may also be the URL (https://, http:// or s3://) of a band file or\n"
    "a STAC item: it is read in place, only the parts needed, and its output\n"
    "goes into the working folder (or --output-dir). s3:// takes its endpoint\n"
    "and keys from the variables GDAL reads (AWS_S3_ENDPOINT, AWS_HTTPS,\n"
    "AWS_VIRTUAL_HOSTING, AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,\n"
    "AWS_REQUEST_PAYER, ...), anonymously when none is set; Planetary Computer\n"
    "blobs are signed through its SAS API. A network failure that outlasts the\n"
    "retries fails the input as temporary.\n"
    "\n";

// Written by hand, apart from the option table in the TBatchCommandLine constructor: an option
// added or renamed there has to be changed here too.
const char* const kBatchOptionsUsage =
    "  --output-dir DIR    write the outputs into the folder DIR, under the names\n"
    "                      they would have beside their inputs; inputs of one\n"
    "                      batch whose outputs would be one file (the same names\n"
    "                      from two folders, say) all fail, naming each other,\n"
    "                      rather than replace each other\n"
    "  --skip-existing     leave a FILE alone when its output already exists\n"
    "  --false-colour      convert products (a .SAFE folder, its MTD_MSIL1C.xml or\n"
    "                      MTD_MSIL2A.xml, or the product's .zip) in false colour:\n"
    "                      B08, B04, B03 (default: true colour, B04, B03, B02)\n"
    "  --input-list FILE   also convert the inputs listed in FILE (-: standard\n"
    "                      input), one a line, blank lines and lines starting\n"
    "                      with # skipped; a FILE that holds a NUL byte (find\n"
    "                      -print0) is split at NULs instead, each name whole.\n"
    "                      Relative names are taken from the working folder, not\n"
    "                      from FILE's. A FILE with other control bytes than tab,\n"
    "                      CR and LF is refused as no list\n"
    "  --shard K/N         convert only the inputs whose place i in the whole list\n"
    "                      (from 0) has i mod N = K; --shard auto takes K and N\n"
    "                      from a Slurm, AWS Batch or Kubernetes array job\n"
    "  --report FILE       append a JSON line per input to FILE (input, outputs,\n"
    "                      status, reason, seconds; paths absolute), under a lock\n"
    "                      so that many workers can share it; FILE may be none of\n"
    "                      the files that the run reads or writes nor a list, and\n"
    "                      a named pipe needs a reader\n"
    "  --threads N         use at most N cores (default: all)\n"
    "  --progress          a progress line for each FILE on standard output, as\n"
    "                      GDAL's programs print it (0...10...20 ... 100 - done.),\n"
    "                      in place of the status texts\n"
    "  -q, --quiet         nothing on standard output; warnings and failures\n"
    "                      still go to standard error\n"
    "  --version           the program's version\n"
    "  -h, --help          this text\n";

namespace {

// The whole text has to be the number: from_chars takes no leading space or sign for an unsigned
// value, and `end` must reach the end of the text. So "4x", "-1", " 4" and a number too large for
// unsigned are all refused.
unsigned ParseThreads(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value == 0)
    throw std::invalid_argument("--threads takes a whole number of cores from 1, not \"" + text + "\"");
  return value;
}

// True, having said so, when every output is there already with the side
// files that complete it.
bool AllThere(const TRunFiles& files, const TConsole& console) {
  // Without this, an input with neither outputs nor side files named would have nothing missing in
  // the loop below and would be skipped.
  if (files.outputs.empty()) return false;
  // A filled `complete` is checked in place of `outputs`, so it has to name the outputs as well.
  for (const std::string& file : files.complete.empty() ? files.outputs : files.complete)
    if (!FileExists(file)) return false;
  for (const std::string& output : files.outputs) console.Progress("Skipped, the output exists: " + output);
  return true;
}

TInputOutcome RunOne(const std::string& file, const TBatchOptions& options, const TConsole& console,
                     const TBatchSteps& steps) {
  // A folder may be a product; the command tells if it is not.
  if (const auto problem = InputProblem(file)) {
    console.Problem(*problem);
    return TInputOutcome::Failed(*problem);
  }
  // Exceptions end here as a failed outcome, so that one bad input does not stop the batch.
  // std::bad_alloc is a std::exception too and has to be caught first.
  try {
    if (options.skipExisting && AllThere(steps.filesOf(file), console)) return TInputOutcome::Skipped();
    return steps.convert(file);
  } catch (const std::bad_alloc&) {
    console.Problem(AboutFile(file, "out of memory"));
    // The reason stays empty because RunBatch fills it from the problems the console collected,
    // among them the one just printed. The flag marks the failure as temporary, as
    // IsTemporaryError decides for a report error in Record.
    return TInputOutcome::Failed({}, true);
  } catch (const std::exception& error) {
    console.Problem(AboutFile(file, error.what()));
    return TInputOutcome::Failed();
  }
}

// The record goes to the report as soon as the file is done, so a worker
// stopped later loses none; one that cannot be written fails the batch.
void Record(const TBatchReport& report, const TReportRecord& record, const TConsole& console, TBatchTally& tally) {
  const int error = report.Append(record);
  if (error == 0) return;
  const std::string reason = "Cannot add the record of " + record.input + " to the report " + report.Path() + ": " +
                             std::strerror(error);
  console.Problem(reason);
  // The input's own outcome is in the tally already; this is a second, failed entry, so a lost
  // record counts even when the conversion went well.
  tally.Add(TInputOutcome::Failed(reason, IsTemporaryError(error)));
}

TInputOutcome Refused(const std::string& reason, const TConsole& console) {
  console.Problem(reason);
  return TInputOutcome::Failed(reason);
}

// The report is made when the run starts, not while its options are read,
// so that a usage error leaves no file behind.
std::optional<TBatchReport> ReportOfRun(const TBatchOptions& options, const TConsole& console) {
  // No value means either that no report was asked for or that it could not be made; RunBatch
  // tells the two apart by reportPath.
  if (options.reportPath.empty()) return std::nullopt;
  try {
    TBatchReport report(options.reportPath);
    // Thrown to reach the catch below, so that a failed Create gives the same message as a
    // constructor that throws.
    if (const int error = report.Create()) throw std::invalid_argument(std::strerror(error));
    return report;
  } catch (const std::invalid_argument& error) {  // gone since the options were read
    console.Problem("Cannot make the report " + options.reportPath + ": " + error.what());
    return std::nullopt;
  }
}

// Lists without any input are a problem, told on standard error. A shard without input is normal
// when there are more shards than inputs, and is only progress text: 3 inputs with N = 5 leave
// shards 3 and 4 empty.
void SayWhenNoInput(const TBatchOptions& options, const TConsole& console) {
  if (options.files.empty()) {
    std::string lists;
    for (const std::string& list : options.lists) lists += (lists.empty() ? "" : ", ") + list;
    console.Problem("Nothing to convert: the input lists name no input (" + lists + ")");
  } else if (options.shard && InputsOfShard(options.files, *options.shard).empty()) {
    console.Progress("No input for shard " + std::to_string(options.shard->index) + "/" +
                     std::to_string(options.shard->count) + " of " + std::to_string(options.files.size()));
  }
}

// The inputs named on the command line come first, then those of each list in the order given.
// Shards count places in this sequence, so the workers of one batch need the same arguments in the
// same order and lists with the same content.
std::vector<std::string> InputsOf(const QCommandLineParser& parser, const std::vector<std::string>& lists) {
  std::vector<std::string> files;
  for (const QString& file : parser.positionalArguments()) files.push_back(ArgumentBytes(file));
  for (const std::string& list : lists) {
    const std::vector<std::string> listed = ReadInputListFile(list);
    files.insert(files.end(), listed.begin(), listed.end());
  }
  return files;
}

}  // namespace

TBatchCommandLine::TBatchCommandLine() {
  // A value name such as DIR makes the parser expect a value; an option without one is a plain
  // switch. Descriptions are left out, since the help text printed is the usage of TCommandInfo.
  FParser.addOptions({
      {QStringLiteral("output-dir"), QString(), QStringLiteral("DIR")},
      {QStringLiteral("skip-existing"), QString()},
      {QStringLiteral("false-colour"), QString()},
      {QStringLiteral("input-list"), QString(), QStringLiteral("FILE")},
      {QStringLiteral("shard"), QString(), QStringLiteral("K/N")},
      {QStringLiteral("report"), QString(), QStringLiteral("FILE")},
      {QStringLiteral("threads"), QString(), QStringLiteral("N")},
      {QStringLiteral("progress"), QString()},
      {{QStringLiteral("q"), QStringLiteral("quiet")}, QString()},
      {QStringLiteral("version"), QString()},
      {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
  });
}

// Has to be called before Parse, as the parser refuses an option it does not know.
void TBatchCommandLine::AddOption(const QCommandLineOption& option) { FParser.addOption(option); }

// Gives the exact bytes that were typed, which matters for file names. Of a repeated option the
// last value counts: --threads 2 --threads 4 gives 4.
std::string TBatchCommandLine::Value(const QString& name) const { return ArgumentBytes(FParser.value(name)); }

TBatchOptions TBatchCommandLine::Parse(const std::vector<std::string>& arguments) {
  QStringList list{QStringLiteral("program")};  // the parser skips the first
  // Passing through ArgumentText lets a file name that is not UTF-8 survive the parser; Value and
  // InputsOf turn it back into its bytes.
  for (const std::string& argument : arguments) list << ArgumentText(argument);
  if (!FParser.parse(list)) throw std::invalid_argument(ArgumentBytes(FParser.errorText()));

  TBatchOptions options;
  options.help = IsSet(QStringLiteral("help"));
  options.version = IsSet(QStringLiteral("version"));
  // Returns before the checks below, so that --help works without a FILE and even beside a bad
  // --threads value.
  if (options.help || options.version) return options;
  options.quiet = IsSet(QStringLiteral("quiet"));
  options.progress = IsSet(QStringLiteral("progress"));
  options.skipExisting = IsSet(QStringLiteral("skip-existing"));
  options.falseColour = IsSet(QStringLiteral("false-colour"));
  if (IsSet(QStringLiteral("threads"))) options.threads = ParseThreads(Value(QStringLiteral("threads")));
  if (IsSet(QStringLiteral("output-dir"))) {
    options.outputFolder = Value(QStringLiteral("output-dir"));
    if (!FolderExists(options.outputFolder))
      throw std::invalid_argument("--output-dir: no folder \"" + options.outputFolder + "\"");
  }
  if (IsSet(QStringLiteral("shard"))) options.shard = ShardOf(Value(QStringLiteral("shard")));
  if (IsSet(QStringLiteral("report"))) {
    options.reportPath = Value(QStringLiteral("report"));
    // Built only for its check and dropped again; ReportOfRun makes the file when the run starts.
    const TBatchReport check(options.reportPath);  // can it be written at all
  }
  const QStringList lists = FParser.values(QStringLiteral("input-list"));
  // Tests whether inputs or lists were given, not what the lists hold: lists that turn out empty
  // pass, and SayWhenNoInput tells of them.
  if (FParser.positionalArguments().isEmpty() && lists.isEmpty()) throw std::invalid_argument("no FILE given");
  for (const QString& list : lists) options.lists.push_back(ArgumentBytes(list));
  // The lists are read once, here, and the run works from options.files; a list from standard
  // input could not be read a second time.
  options.files = InputsOf(FParser, options.lists);
  return options;
}

void TConsole::Progress(const std::string& text) const {
  // Once standard output has failed (its reader gone: EPIPE) nothing more goes there.
  if (!FQuiet && !text.empty() && std::cout) std::cout << text << std::endl;
}

// Prints the text and keeps it, without its leading spaces, for ProblemsOfInput. An empty text or
// one of spaces alone is printed but not kept. The lock guards FProblems, so threads of one
// conversion can add to it at the same time.
void TConsole::Problem(const std::string& text) const {
  std::cerr << text << std::endl;
  const std::lock_guard<std::mutex> lock(FMutex);
  const auto first = text.find_first_not_of(' ');
  if (first != std::string::npos) FProblems.push_back(text.substr(first));
}

// Has to run before each input, or the problems of earlier inputs would turn up in the reason of a
// later one.
void TConsole::BeginInput() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  FProblems.clear();
}

// Joins the problems in the order they came, as in "first; second"; the result is empty when there
// were none.
std::string TConsole::ProblemsOfInput() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  std::string joined;
  for (const std::string& problem : FProblems) joined += (joined.empty() ? "" : "; ") + problem;
  return joined;
}

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  // The test also covers an argc of 0, where argv + 1 would lie beyond argv + argc.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

// Returns exit status 2, apart from the 1 that RunBatch gives when the report cannot be made.
int UsageError(const TCommandInfo& info, const std::string& message) {
  std::cerr << info.name << ": " << message << "\n\n" << info.usage;
  return 2;
}

// A value is the exit status to end with; no value means that the run goes on. Help wins when both
// options are set.
std::optional<int> AnswerHelpOrVersion(const TBatchOptions& options, const TCommandInfo& info) {
  if (options.help) std::cout << info.usage;
  else if (options.version) std::cout << info.name << " " << info.version << "\n";
  else return std::nullopt;
  return 0;
}

// Gives the reason why the report may not go to the file named, if there is one. RunBatch does not
// ask this itself, so it has to be asked before RunBatch makes the report.
std::optional<std::string> ReportRefusal(const TBatchOptions& options, const TRunFilesOf& filesOf) {
  if (options.reportPath.empty()) return std::nullopt;
  return NamedFileRefusal({"--report", options.reportPath, "the report, appended to, would change it"},
                          options.files, options.lists, filesOf);
}

int RunBatch(const TBatchOptions& options, const TConsole& console, const TBatchSteps& steps) {
  SetCoreLimit(options.threads);
  CatchInterrupts();
  const std::optional<TBatchReport> report = ReportOfRun(options, console);
  // A report was asked for but could not be made. ReportOfRun has said why, and no input has been
  // touched yet.
  if (!options.reportPath.empty() && !report) return 1;
  SayWhenNoInput(options, console);
  // Every worker of a sharded batch reads the whole list, so each refuses
  // the same inputs.
  const std::map<std::string, std::string> clashes = OutputClashes(options.files, steps.filesOf);
  TBatchTally tally;
  for (const std::string& file : options.shard ? InputsOfShard(options.files, *options.shard) : options.files) {
    const auto start = std::chrono::steady_clock::now();
    console.BeginInput();
    const auto clash = clashes.find(file);
    TInputOutcome outcome = clash != clashes.end() ? Refused(clash->second, console)
                                                   : RunOne(file, options, console, steps);
    // A failure after a caught signal is put down to the signal, whatever reason it had. An input
    // that was converted or skipped keeps its outcome.
    if (CaughtInterrupt() != 0 && outcome.status == TInputStatus::Failed) outcome.reason = "Stopped by a signal";
    // Comes after the signal test, so that the collected problems only fill a reason that is still
    // empty.
    if (outcome.status == TInputStatus::Failed && outcome.reason.empty()) outcome.reason = console.ProblemsOfInput();
    // Has to come before the record is built, which moves `outcome` away.
    tally.Add(outcome);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (report) Record(*report, {file, std::move(outcome), seconds.count()}, console, tally);
    // Tested after the record is written, so the input at which the batch stopped is in the
    // report, while the inputs after it get no record.
    if (CaughtInterrupt() != 0) {
      console.Problem("Stopped by a signal: " + file);
      return InterruptExitStatus();
    }
  }
  return tally.ExitStatus();
}

}  // namespace kel
