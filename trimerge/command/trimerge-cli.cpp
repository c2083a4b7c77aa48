// trimerge-cli: Trimerge's merge without a window, for servers and scripts.
#include "command/MergeFiles.h"
#include "merge/Merge.h"

#include "core/BatchCommand.h"
#include "image/ImageFile.h"
#include "jobs/ConsoleProgress.h"
#include "sources/RemoteReading.h"

#include <FreeImage.h>

#include <clocale>
#include <iostream>
#include <vector>

namespace {

// The texts on URL inputs and batch options are shared constants of kel; only the options
// registered in ParseCommandLine are described here.
std::string Usage() {
  return std::string(
             "usage: trimerge-cli [options] FILE...\n"
             "\n"
             "Merges the red, green and blue bands of the Sentinel-2 set that each FILE\n"
             "belongs to (a band file named ..._B02.jp2, _B03, _B04 or _B08, the same\n"
             "as GeoTIFFs with .tif, an Earth Search item folder's B04.tif, a product,\n"
             "or a STAC item or item collection .json, each item a set of its own)\n"
             "into one 48-bit file beside it, unchanged at 16 bits per sample:\n"
             "..._48.tif (deflate TIFF, the default) or, with --png, ..._48.png.\n"
             "B02, B03 or B04 give the natural-colour set (B04, B03, B02); B08 gives the\n"
             "false-colour set (B08, B04, B03).\n"
             "\n"
             "The values stay raw. When the product's metadata says how they read as\n"
             "reflectance (a product, or a band file inside an unpacked .SAFE folder),\n"
             "each band's scale and offset go with them, in the TIFF's GDAL metadata or\n"
             "the .aux.xml beside the PNG (gdalinfo: \"Offset: -0.1, Scale:0.0001\" since\n"
             "processing baseline 04.00), and the offset used is printed with its source.\n"
             "\n") +
         kel::kUrlInputsUsage +
         std::string(
             "  --png               write a 48-bit PNG\n"
             "  --tiff              write a 48-bit deflate TIFF (the default)\n"
             "  --no-georef         write no map position (GeoTIFF keys in the TIFF, world\n"
             "                      file and projection beside the PNG)\n") +
         kel::kBatchOptionsUsage +
         "\n"
         "A value follows its option as the next argument or after \"=\" (--threads=2).\n"
         "Progress and success are printed on standard output, every message that\n"
         "tells of a failure on standard error with its reason under it, each on\n"
         "its own line. An older output of the same name is replaced only when the\n"
         "new one is complete.\n"
         "\n"
         "Exit status: 0 when every set was written (or left alone by --skip-existing),\n"
         "1 when any failed, 75 when every failure was temporary (disk full, quota,\n"
         "out of memory, the network: a later try may succeed), 2 for a usage error.\n";
}

// Extends the shared batch options, so one object serves both the kel functions in main and
// OptionsOf. The initial values are what a run without options uses.
struct TTrimergeCommandLine : kel::TBatchOptions {
  trimerge::TSaveFormat format = trimerge::TSaveFormat::TIFF;
  bool noGeoref = false;
};

// The last of --png and --tiff given counts.
TTrimergeCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  kel::TBatchCommandLine parser;
  parser.AddOption(QCommandLineOption(QStringLiteral("png"), QString()));
  parser.AddOption(QCommandLineOption(QStringLiteral("tiff"), QString()));
  parser.AddOption(QCommandLineOption(QStringLiteral("no-georef"), QString()));
  TTrimergeCommandLine result;
  // Assigns only the base part, so format and noGeoref keep their defaults here. Parse has to run
  // before IsSet and OptionsInOrder are asked.
  static_cast<kel::TBatchOptions&>(result) = parser.Parse(arguments);
  result.noGeoref = parser.IsSet(QStringLiteral("no-georef"));
  // Walks the options in the order given and overwrites the format each time: "--png --tiff" sets
  // PNG, then TIFF, and ends as TIFF. Other names are passed over.
  for (const QString& name : parser.OptionsInOrder()) {
    if (name == QLatin1String("png")) result.format = trimerge::TSaveFormat::PNG;
    else if (name == QLatin1String("tiff")) result.format = trimerge::TSaveFormat::TIFF;
  }
  return result;
}

// Turns the parsed line into what MergeFile and MergeFilesOf take. The format is PNG or TIFF here,
// not None, so a set with a band code gets an output path. The map position is the one value that
// is inverted: --no-georef makes it false.
trimerge::TMergeOptions OptionsOf(const TTrimergeCommandLine& commandLine) {
  trimerge::TMergeOptions options;
  options.Format = commandLine.format;
  options.OutputFolder = commandLine.outputFolder;
  options.ProductFalseColour = commandLine.falseColour;
  options.WriteMapPosition = !commandLine.noGeoref;
  options.LeaveExistingOutputs = commandLine.skipExisting;
  return options;
}

// Status texts and the closing message of a written set go to standard
// output as progress; every other message tells of a failure and goes to
// standard error, with its reason indented under it.
kel::TInputOutcome Convert(const std::string& file, const trimerge::TMergeOptions& options,
                           kel::TConsoleProgress& progress, const kel::TConsole& console) {
  // StartInput and EndInput enclose the merge of one file. EndInput gets true for Written alone,
  // so a skipped input counts as not written there.
  progress.StartInput(file);
  const kel::TJobResult result = trimerge::MergeFile(file, options, progress);
  progress.EndInput(result.Status == kel::TJobResult::Written);
  // MergeFile returns without a message when nothing is at the path or when no plan comes of the
  // input, so these two cases are told here. Other failures have been reported through progress
  // during the merge.
  if (result.Status == kel::TJobResult::NoInput) console.Problem("No such file: " + file);
  if (result.Status == kel::TJobResult::NotConverted) console.Problem("Not a JPEG 2000 file, ignored: " + file);
  return kel::OutcomeOf(result);
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the locale from the environment; without this call a C program stays in the "C" locale.
  std::setlocale(LC_ALL, "");
  kel::QuietImageLibraries();
  kel::InstallRemoteReading();
  const kel::TCommandInfo info{"trimerge-cli", QUILLMARK_FILE_VERSION, Usage()};
  // Declared outside the try block because the rest of main uses it.
  TTrimergeCommandLine commandLine;
  // Only std::invalid_argument becomes a usage error; another exception type would leave main.
  try {
    commandLine = ParseCommandLine(kel::ArgumentsOf(argc, argv));
  } catch (const std::invalid_argument& error) {
    return kel::UsageError(info, error.what());
  }
  // A value here is the exit status of a request already answered, so no input is looked at.
  if (const auto answered = kel::AnswerHelpOrVersion(commandLine, info)) return *answered;
  const kel::TConsole console(commandLine.quiet);
  kel::TConsoleProgress progress(console, commandLine.quiet, commandLine.progress);
  const trimerge::TMergeOptions options = OptionsOf(commandLine);
  // Captures options by reference, which holds because options lives in main until RunBatch has
  // returned. The same function serves the check before the batch and the batch itself, so both
  // see the same reads and writes.
  const kel::TRunFilesOf filesOf = [&](const std::string& file) { return trimerge::MergeFilesOf(file, options); };
  // Has to stay ahead of RunBatch: a refusal ends the program as a usage error before the first
  // set is merged.
  if (const auto refusal = kel::ReportRefusal(commandLine, filesOf)) return kel::UsageError(info, *refusal);
  // One progress object and one set of options serve every file of the batch; the lambda adds them
  // to the file name that RunBatch supplies.
  return kel::RunBatch(commandLine, console,
                       {filesOf, [&](const std::string& file) { return Convert(file, options, progress, console); }});
}
