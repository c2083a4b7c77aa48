// trimerge-cli: Trimerge's merge without a window, for servers and scripts.
#include "Merge.h"

#include "core/BatchCommand.h"
#include "geo/SideFiles.h"
#include "products/Products.h"
#include "image/ImageFile.h"

#include <FreeImage.h>

#include <clocale>
#include <iostream>
#include <vector>

namespace {

// The --png, --tiff and --no-georef paragraphs are written by hand, because ParseCommandLine
// registers those options with empty descriptions; a change to an option there needs one here too.
// The first literal is wrapped in a std::string so that the + signs join text.
std::string Usage() {
  return std::string(
             "usage: trimerge-cli [options] FILE...\n"
             "\n"
             "Merges the red, green and blue bands of the Sentinel-2 set that each FILE\n"
             "belongs to (a JPEG 2000 band file named ..._B02.jp2, _B03, _B04 or _B08)\n"
             "into one 48-bit file beside it, unchanged at 16 bits per sample:\n"
             "..._48.tif (deflate TIFF, the default) or, with --png, ..._48.png.\n"
             "B02, B03 or B04 give the natural-colour set (B04, B03, B02); B08 gives the\n"
             "false-colour set (B08, B04, B03).\n"
             "\n"
             "  --png               write a 48-bit PNG\n"
             "  --tiff              write a 48-bit deflate TIFF (the default)\n"
             "  --no-georef         write no map position (GeoTIFF keys in the TIFF, world\n"
             "                      file and .aux.xml beside the PNG)\n") +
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
         "out of memory: a later try may succeed), 2 for a usage error.\n";
}

// The initial values are what holds when an option is not given: a TIFF, with its map position.
// ParseCommandLine changes them only for options it finds.
struct TTrimergeCommandLine : kel::TBatchOptions {
  trimerge::TSaveFormat format = trimerge::TSaveFormat::TIFF;
  bool noGeoref = false;
};

// The last of --png and --tiff given counts.
TTrimergeCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  // The three options are added before Parse runs, so that the parser knows them when it meets the
  // arguments.
  kel::TBatchCommandLine parser;
  parser.AddOption(QCommandLineOption(QStringLiteral("png"), QString()));
  parser.AddOption(QCommandLineOption(QStringLiteral("tiff"), QString()));
  parser.AddOption(QCommandLineOption(QStringLiteral("no-georef"), QString()));
  TTrimergeCommandLine result;
  // Assigns only the base part of the result, the options shared by batch commands; format and
  // noGeoref keep their defaults until the lines below set them.
  static_cast<kel::TBatchOptions&>(result) = parser.Parse(arguments);
  result.noGeoref = parser.IsSet(QStringLiteral("no-georef"));
  // Each match overwrites the one before: "--png --tiff" ends as TIFF, "--tiff --png" as PNG.
  // Other option names pass through without effect.
  for (const QString& name : parser.OptionsInOrder()) {
    if (name == QLatin1String("png")) result.format = trimerge::TSaveFormat::PNG;
    else if (name == QLatin1String("tiff")) result.format = trimerge::TSaveFormat::TIFF;
  }
  return result;
}

// Status texts and the closing message of a written set go to standard
// output as progress; every other message tells of a failure and goes to
// standard error, with its reason indented under it.
class TConsoleView : public trimerge::TMergeView {
 public:
  // The console is kept by reference and must outlive the view. Convert makes a new view for each
  // file, so the memory of what was last printed starts empty with each input.
  TConsoleView(const kel::TConsole& console, trimerge::TSaveFormat format, std::string outputFolder, bool falseColour,
               bool writeMap)
      : FConsole(console),
        FFormat(format),
        FOutputFolder(std::move(outputFolder)),
        FFalseColour(falseColour),
        FWriteMap(writeMap) {}

  // Only stores the text; it is printed at the next RepaintInfo. Of two captions set without a
  // repaint between them, just the second appears.
  void SetInfoCaption(const std::string& text) override { FCaption = text; }
  void RepaintInfo() override {
    // A repaint can come without a new caption, so an unchanged text is not printed again. Before
    // any caption is set both strings are empty and nothing is printed.
    if (FCaption == FShown) return;
    FShown = FCaption;
    FConsole.Progress(FCaption);
  }
  void SetInfoHint(const std::string& text) override { FConsole.Progress(text); }
  void ShowMessage(const std::string& text) override { FConsole.Problem(text); }
  void ShowSuccess(const std::string& text) override {
    if (text != FShown) FConsole.Progress(text);  // not twice when the status already says it
    // Remembered as shown, so that a later repaint with this same caption stays silent too.
    FShown = text;
  }
  void Explain(const std::string& reason) override {
    // Without this check an empty reason would print a line of two spaces.
    if (!reason.empty()) FConsole.Problem("  " + reason);
  }
  void Beep() override {}
  void ShowBusyCursor() override {}
  void RestoreCursor() override {}
  trimerge::TSaveFormat SaveFormat() const override { return FFormat; }
  bool BeepWhenDone() const override { return false; }
  std::string OutputFolder() const override { return FOutputFolder; }
  bool ProductFalseColour() const override { return FFalseColour; }
  bool WriteMapPosition() const override { return FWriteMap; }

 private:
  const kel::TConsole& FConsole;
  trimerge::TSaveFormat FFormat;
  std::string FOutputFolder;
  bool FFalseColour;
  bool FWriteMap;
  // FCaption is the text last set, FShown the one last printed as a caption or success; hints and
  // problems leave both alone.
  std::string FCaption, FShown;
};

// Found on disk after the merge (below).
std::vector<std::string> WrittenOutputs(const std::string& file, const TTrimergeCommandLine& commandLine);

// Merges one file and turns the merge's outcome into the batch's. A missing file and one that is
// not JPEG 2000 get their message here; a failed merge adds none at this point.
kel::TInputOutcome Convert(const std::string& file, const TTrimergeCommandLine& commandLine,
                           const kel::TConsole& console) {
  TConsoleView view(console, commandLine.format, commandLine.outputFolder, commandLine.falseColour,
                    !commandLine.noGeoref);
  switch (trimerge::ProcessFile(file, view)) {
    case trimerge::TMergeOutcome::Written:
      return kel::TInputOutcome::Written(WrittenOutputs(file, commandLine));
    case trimerge::TMergeOutcome::NoFile:
      console.Problem("No such file: " + file);
      return kel::TInputOutcome::Failed();
    case trimerge::TMergeOutcome::NotJpeg2000:
      console.Problem("Not a JPEG 2000 file, ignored: " + file);
      return kel::TInputOutcome::Failed();
    case trimerge::TMergeOutcome::Failed:
      return kel::TInputOutcome::Failed();
  }
  // Every case above returns, so this is reached only by a value outside them; without it the
  // function would end with no result, which is undefined behaviour.
  return kel::TInputOutcome::Failed();
}

// Only a JPEG 2000 file or a product is merged, so only its output can be
// there already (a product's first granule's stands for the product).
std::string OutputOf(const std::string& file, const TTrimergeCommandLine& commandLine) {
  if (kel::IsProductInput(file)) {
    const kel::TProduct product = kel::ReadProduct(file, kel::ColouringOf(commandLine.falseColour));
    // front() below needs at least one set; a product without any gives an empty path.
    if (product.Sets.empty()) return {};
    // A folder given on the command line wins over the product's own.
    const std::string& folder = commandLine.outputFolder.empty() ? product.OutputFolder : commandLine.outputFolder;
    return trimerge::OutputPathOf(product.Sets.front(), commandLine.format, folder);
  }
  // FreeImage looks at the file's content, not its ending. A file it cannot open or recognise is
  // not FIF_JP2 either and gives an empty path.
  if (FreeImage_GetFileType(file.c_str(), 0) != FIF_JP2) return {};
  return trimerge::OutputPathOf(kel::Jpeg2000BandSet(file), commandLine.format, commandLine.outputFolder);
}

// What a successful merge wrote, found on disk: the output of each of a
// product's sets (one for a band file), each with its side files. Stands in
// until the merge itself tells every file it wrote.
std::vector<std::string> WrittenOutputs(const std::string& file, const TTrimergeCommandLine& commandLine) {
  // Rebuilds the names from the same options the merge was given, so a change to how Convert
  // passes format, folder or colouring must be matched here.
  std::vector<std::string> pictures;
  if (kel::IsProductInput(file)) {
    const kel::TProduct product = kel::ReadProduct(file, kel::ColouringOf(commandLine.falseColour));
    const std::string& folder = commandLine.outputFolder.empty() ? product.OutputFolder : commandLine.outputFolder;
    // Takes every set, where OutputOf stops at the first.
    for (const kel::TBandSet& set : product.Sets)
      pictures.push_back(trimerge::OutputPathOf(set, commandLine.format, folder));
  } else {
    pictures.push_back(OutputOf(file, commandLine));
  }
  std::vector<std::string> candidates;
  for (const std::string& picture : pictures)
    for (const std::string& name : kel::PictureAndSideFileNames(picture)) candidates.push_back(name);
  // Names not on disk drop out, such as side files that this format or these options do not
  // produce.
  return kel::ExistingFiles(candidates);
}

}  // namespace

int main(int argc, char** argv) {
  // Takes up the environment's locale in place of the "C" locale a program starts in. LC_ALL
  // covers numbers too, so C functions such as printf may then use a decimal comma.
  std::setlocale(LC_ALL, "");
  kel::QuietImageLibraries();
  const kel::TCommandInfo info{"trimerge-cli", QUILLMARK_FILE_VERSION, Usage()};
  TTrimergeCommandLine commandLine;
  // Only the parsing is guarded: an invalid argument becomes a usage error before any input is
  // touched. The options are declared outside the block because the rest of main needs them.
  try {
    commandLine = ParseCommandLine(kel::ArgumentsOf(argc, argv));
  } catch (const std::invalid_argument& error) {
    return kel::UsageError(info, error.what());
  }
  if (const auto answered = kel::AnswerHelpOrVersion(commandLine, info)) return *answered;
  const kel::TConsole console(commandLine.quiet);
  // The first function names the output to look for, the second does the merge. Both hold
  // references to locals of main, which live until RunBatch has returned the exit status.
  return kel::RunBatch(commandLine, console,
                       {[&commandLine](const std::string& file) { return OutputOf(file, commandLine); },
                        [&](const std::string& file) { return Convert(file, commandLine, console); }});
}
