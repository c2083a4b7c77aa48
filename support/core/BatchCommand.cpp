#include "core/BatchCommand.h"

#include "core/Arguments.h"
#include "core/Interrupts.h"
#include "core/ParallelRows.h"
#include "core/Paths.h"

#include <charconv>
#include <iostream>
#include <stdexcept>

namespace kel {

const char* const kBatchOptionsUsage =
    "  --output-dir DIR    write the outputs into the folder DIR, under the names\n"
    "                      they would have beside their inputs\n"
    "  --skip-existing     leave a FILE alone when its output already exists\n"
    "  --false-colour      convert products (a .SAFE folder, its MTD_MSIL1C.xml or\n"
    "                      MTD_MSIL2A.xml, or the product's .zip) in false colour:\n"
    "                      B08, B04, B03 (default: true colour, B04, B03, B02)\n"
    "  --threads N         use at most N cores (default: all)\n"
    "  --progress          a progress line for each FILE on standard output, as\n"
    "                      GDAL's programs print it (0...10...20 ... 100 - done.),\n"
    "                      in place of the status texts\n"
    "  -q, --quiet         nothing on standard output; warnings and failures\n"
    "                      still go to standard error\n"
    "  --version           the program's version\n"
    "  -h, --help          this text\n";

namespace {

unsigned ParseThreads(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value == 0)
    throw std::invalid_argument("--threads takes a whole number of cores from 1, not \"" + text + "\"");
  return value;
}

// True, having said so, when every output is there already.
bool AllThere(const std::vector<std::string>& outputs, const TConsole& console) {
  if (outputs.empty()) return false;
  for (const std::string& output : outputs)
    if (!FileExists(output)) return false;
  for (const std::string& output : outputs) console.Progress("Skipped, the output exists: " + output);
  return true;
}

bool RunOne(const std::string& file, const TBatchOptions& options, const TConsole& console,
            const TBatchSteps& steps) {
  // A folder may be a product; the command tells if it is not.
  if (const auto problem = InputProblem(file)) {
    console.Problem(*problem);
    return false;
  }
  try {
    if (options.skipExisting && AllThere(steps.outputsOf(file), console)) return true;
    return steps.convert(file);
  } catch (const std::exception& error) {
    console.Problem(AboutFile(file, error.what()));
    return false;
  }
}

}  // namespace

TBatchCommandLine::TBatchCommandLine() {
  FParser.addOptions({
      {QStringLiteral("output-dir"), QString(), QStringLiteral("DIR")},
      {QStringLiteral("skip-existing"), QString()},
      {QStringLiteral("false-colour"), QString()},
      {QStringLiteral("threads"), QString(), QStringLiteral("N")},
      {QStringLiteral("progress"), QString()},
      {{QStringLiteral("q"), QStringLiteral("quiet")}, QString()},
      {QStringLiteral("version"), QString()},
      {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
  });
}

void TBatchCommandLine::AddOption(const QCommandLineOption& option) { FParser.addOption(option); }

std::string TBatchCommandLine::Value(const QString& name) const { return ArgumentBytes(FParser.value(name)); }

TBatchOptions TBatchCommandLine::Parse(const std::vector<std::string>& arguments) {
  QStringList list{QStringLiteral("program")};  // the parser skips the first
  for (const std::string& argument : arguments) list << ArgumentText(argument);
  if (!FParser.parse(list)) throw std::invalid_argument(ArgumentBytes(FParser.errorText()));

  TBatchOptions options;
  options.help = IsSet(QStringLiteral("help"));
  options.version = IsSet(QStringLiteral("version"));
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
  for (const QString& file : FParser.positionalArguments()) options.files.push_back(ArgumentBytes(file));
  if (options.files.empty()) throw std::invalid_argument("no FILE given");
  return options;
}

void TConsole::Progress(const std::string& text) const {
  if (!FQuiet && !text.empty()) std::cout << text << std::endl;
}

void TConsole::Problem(const std::string& text) const { std::cerr << text << std::endl; }

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

int UsageError(const TCommandInfo& info, const std::string& message) {
  std::cerr << info.name << ": " << message << "\n\n" << info.usage;
  return 2;
}

std::optional<int> AnswerHelpOrVersion(const TBatchOptions& options, const TCommandInfo& info) {
  if (options.help) std::cout << info.usage;
  else if (options.version) std::cout << info.name << " " << info.version << "\n";
  else return std::nullopt;
  return 0;
}

int RunBatch(const TBatchOptions& options, const TConsole& console, const TBatchSteps& steps) {
  SetCoreLimit(options.threads);
  CatchInterrupts();
  bool allWritten = true;
  for (const std::string& file : options.files) {
    allWritten = RunOne(file, options, console, steps) && allWritten;
    if (CaughtInterrupt() != 0) {
      console.Problem("Stopped by a signal: " + file);
      return InterruptExitStatus();
    }
  }
  return allWritten ? 0 : 1;
}

}  // namespace kel
